"""Two temperature and humidity sensors served by pymodbus on one serial
line: its own RTU framer, datastore and CRC, nothing of ours. Slave 1 holds
the registers of version 1 (holding 1-2), slave 11 those of version 11
(holding 600-605, IEEE floats high word first).

pymodbus opens one end of a pseudo-terminal pair; the bytes are relayed to a
second pair whose other end's path is printed for the master to open.

With --modbus-tcp first, pymodbus serves them as a Modbus TCP gateway on
loopback instead (its socket framer, which frames each request by its
header's length), and its address is printed:
modbus-tcp://127.0.0.1:PORT.

Serves until killed."""
import asyncio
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
from pymodbus.server.async_io import ModbusTcpServer
from pymodbus.transaction import ModbusRtuFramer, ModbusSocketFramer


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


async def serve_tcp(context):
    # Port 0: any free one, read back once the server listens.
    server = ModbusTcpServer(context, ModbusSocketFramer,
                             address=("127.0.0.1", 0))
    serving = asyncio.ensure_future(server.serve_forever())
    await server.serving
    port = server.server.sockets[0].getsockname()[1]
    print("modbus-tcp://127.0.0.1:%d" % port, flush=True)
    await serving


def main():
    # Stopped as Ctrl-C stops it, without a traceback.
    signal.signal(signal.SIGINT, lambda *_: os._exit(0))
    args = sys.argv[1:]
    tcp = args[:1] == ["--modbus-tcp"]
    if tcp:
        args = args[1:]
    temperature_1, humidity_1 = float(args[0]), float(args[1])
    temperature_11, humidity_11 = float(args[2]), float(args[3])
    sensors = {
        1: holding(1, [round((temperature_1 + 40) * 100),
                       round(humidity_1 * 100)]),
        11: holding(600, [0] + float_words(temperature_11) +
                    float_words(humidity_11) + [0]),
    }
    context = ModbusServerContext(slaves=sensors, single=False)
    if tcp:
        asyncio.run(serve_tcp(context))
        return
    server_master, _, server_path = pty_pair()
    client_master, _, client_path = pty_pair()
    for source, sink in ((server_master, client_master),
                         (client_master, server_master)):
        threading.Thread(target=relay, args=(source, sink), daemon=True).start()
    print(client_path, flush=True)
    StartSerialServer(context=context, framer=ModbusRtuFramer,
                      port=server_path, baudrate=9600)


if __name__ == "__main__":
    main()
