// Serial-line parity as the host's port layer understands it.
#pragma once

enum EnumParity { PARITY_NONE = 0, PARITY_ODD = 1, PARITY_EVEN = 2 };
