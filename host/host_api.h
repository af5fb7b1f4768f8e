// Visibility of the host framework's symbols.
//
// The plug-in is built with hidden visibility, but the classes and functions
// declared under host/ belong to the host process: the plug-in only refers to
// them, and the dynamic linker binds those references to the host's
// definitions when the library is loaded.
#pragma once

#define HOST_API __attribute__((visibility("default")))
