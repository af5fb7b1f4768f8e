"""Two temperature and humidity sensors served by pymodbus on one serial
line: its own RTU framer, datastore and CRC, nothing of ours. Slave 1 holds
the registers of version 1 (holding 1-2), slave 11 those of version 11
(holding 600-605, IEEE floats high word first).

pymodbus opens one end of a pseudo-terminal pair; the bytes are relayed to a
second pair whose other end's path is printed for the master to open.
Serves until killed."""
import errno
import os
import signal
import struct
import sys
import threading
import tty

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartSerialServer
from pymodbus.transaction import ModbusRtuFramer


def float_words(value):
    bits = struct.unpack(">I", struct.pack(">f", value))[0]
    return [bits >> 16, bits & 0xFFFF]


def holding(start, values):
    block = [0] * start + values
    return ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, block),
                              zero_mode=True)


def kernel_pty_count(name):
    with open("/proc/sys/kernel/pty/" + name) as count:
        return count.read().strip()


def pty_pair():
    try:
        master, slave = os.openpty()
    except OSError as error:
        # Worded as the emulated sensors word it, so that a red run names
        # the machine's shortage of pseudo-terminals at once.
        if error.errno != errno.ENOSPC:
            raise
        sys.exit("no free pseudo-terminal (%s of %s in use)" %
                 (kernel_pty_count("nr"), kernel_pty_count("max")))
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


def relay(source, sink):
    while True:
        data = os.read(source, 512)
        if not data:
            return
        os.write(sink, data)


def main():
    # Stopped as Ctrl-C stops it, without a traceback.
    signal.signal(signal.SIGINT, lambda *_: os._exit(0))
    temperature_1, humidity_1 = float(sys.argv[1]), float(sys.argv[2])
    temperature_11, humidity_11 = float(sys.argv[3]), float(sys.argv[4])
    sensors = {
        1: holding(1, [round((temperature_1 + 40) * 100),
                       round(humidity_1 * 100)]),
        11: holding(600, [0] + float_words(temperature_11) +
                    float_words(humidity_11) + [0]),
    }
    server_master, _, server_path = pty_pair()
    client_master, _, client_path = pty_pair()
    for source, sink in ((server_master, client_master),
                         (client_master, server_master)):
        threading.Thread(target=relay, args=(source, sink), daemon=True).start()
    print(client_path, flush=True)
    StartSerialServer(context=ModbusServerContext(slaves=sensors, single=False),
                      framer=ModbusRtuFramer, port=server_path, baudrate=9600)


if __name__ == "__main__":
    main()
