#!/usr/bin/env python3
"""The send path as the user and the node see it, for scripts/bench-e2e.sh.

  send_latency.py relay --node-port P --port-file F --log L
      A loopback TCP relay in front of the node. Every packet is logged as "up COMMAND LENGTH
      EPOCH_NS" (program to node) or "down ..." (node to program), the time being when the chunk
      holding its first header byte reached the relay.

  send_latency.py send --window ID --relay-log L --sends N --out O [--settle-ms MS]
                       [--floors-between K] [--open-chat ADDRESS [--row-y Y]]
      In the chat of the window (DISPLAY and XAUTHORITY from the environment; with --open-chat
      it first opens the chat of that address from the contacts list), N times:
      types a text, presses Enter through XTest (the press's time is taken just before the
      event is flushed), watches the window's pixels just above the input bar for the first change
      (the bubble painted) and the relay's log for the first upload (command 193) after the
      press. Writes "send I ENTER_NS BUBBLE_NS UPLOAD_NS" lines to O (-1: not seen in 10 s).
      The next text is typed once the node answered the upload, K more floors were announced
      and the window is still, so no send waits for the one before it.
"""
import argparse
import ctypes
import ctypes.util
import os
import socket
import subprocess
import sys
import threading
import time

HEADER = 16
MAGIC = b'\xdd\xbb'
UPLOAD = 193
FLOOR = 160  # a floor announcement
ANSWERS = (224, 225, 227)  # accepted, invalid, unspendable


def relay(args):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(('127.0.0.1', 0))
    server.listen(8)
    log = open(args.log, 'a', buffering=1)
    lock = threading.Lock()
    with open(args.port_file + '.tmp', 'w') as f:
        f.write(str(server.getsockname()[1]))
    os.replace(args.port_file + '.tmp', args.port_file)

    def pipe(source, sink, direction):
        # Cuts the stream into packets to name each one's command; the bytes pass on unchanged.
        head, head_ns, skip = b'', 0, 0
        try:
            while True:
                data = source.recv(65536)
                now = time.time_ns()
                if not data:
                    break
                sink.sendall(data)
                pos = 0
                while pos < len(data):
                    if skip:
                        step = min(skip, len(data) - pos)
                        skip -= step
                        pos += step
                        continue
                    if not head:
                        head_ns = now
                    take = min(HEADER - len(head), len(data) - pos)
                    head += data[pos:pos + take]
                    pos += take
                    if len(head) < HEADER:
                        continue
                    if head[:2] != MAGIC:
                        with lock:
                            log.write(f'{direction} unframed {head_ns}\n')
                        skip = 1 << 62  # nothing to follow any more: the rest passes on as it is
                    else:
                        length = int.from_bytes(head[8:12], 'big', signed=True)
                        with lock:
                            log.write(f'{direction} {head[3]} {length} {head_ns}\n')
                        skip = max(length, 0)
                    head = b''
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    while True:
        client, _ = server.accept()
        try:
            node = socket.create_connection(('127.0.0.1', args.node_port))
        except OSError:
            client.close()
            continue
        for s in (client, node):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=pipe, args=(client, node, 'up'), daemon=True).start()
        threading.Thread(target=pipe, args=(node, client, 'down'), daemon=True).start()


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int),
                ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int),
                ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [('x', ctypes.c_int), ('y', ctypes.c_int), ('width', ctypes.c_int),
                ('height', ctypes.c_int), ('border_width', ctypes.c_int), ('depth', ctypes.c_int),
                ('visual', ctypes.c_void_p), ('root', ctypes.c_ulong), ('c_class', ctypes.c_int),
                ('bit_gravity', ctypes.c_int), ('win_gravity', ctypes.c_int),
                ('backing_store', ctypes.c_int), ('backing_planes', ctypes.c_ulong),
                ('backing_pixel', ctypes.c_ulong), ('save_under', ctypes.c_int),
                ('colormap', ctypes.c_ulong), ('map_installed', ctypes.c_int),
                ('map_state', ctypes.c_int), ('all_event_masks', ctypes.c_long),
                ('your_event_mask', ctypes.c_long), ('do_not_propagate_mask', ctypes.c_long),
                ('override_redirect', ctypes.c_int), ('screen', ctypes.c_void_p)]


class Screen:
    def __init__(self, window):
        self.x11 = ctypes.CDLL(ctypes.util.find_library('X11'))
        self.xtst = ctypes.CDLL(ctypes.util.find_library('Xtst'))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                  ctypes.POINTER(XWindowAttributes)]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            sys.exit('send_latency: cannot open the display')
        self.window = window
        attributes = XWindowAttributes()
        self.x11.XGetWindowAttributes(self.display, window, ctypes.byref(attributes))
        self.width, self.height = attributes.width, attributes.height

    def grab(self, x, y, w, h):
        image = self.x11.XGetImage(self.display, self.window, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return b''
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
        self.x11.XDestroyImage(image)
        return data

    def press(self, keysym):
        """Presses and releases a key; returns the time just before the press is flushed."""
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        self.x11.XSync(self.display, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        at = time.time_ns()
        self.x11.XFlush(self.display)
        return at


def first_packet(log_path, direction, commands, after_ns, deadline):
    """The time of the first packet of one of the commands that passed after after_ns."""
    while time.monotonic() < deadline:
        with open(log_path) as f:
            for line in f:
                p = line.split()
                if (len(p) == 4 and p[0] == direction and int(p[1]) in commands
                        and int(p[3]) >= after_ns):
                    return int(p[3])
        time.sleep(0.002)
    return None


def floors_after(log_path, after_ns, count, deadline):
    """Waits until the node announced `count` floors after after_ns."""
    while time.monotonic() < deadline:
        with open(log_path) as f:
            seen = sum(1 for line in f if line.startswith(f'down {FLOOR} ') and int(line.split()[3]) > after_ns)
        if seen >= count:
            return
        time.sleep(0.02)


def settle(screen, region, quiet_s, deadline):
    """Waits until the region stayed the same for quiet_s; returns its pixels."""
    last, since = screen.grab(*region), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.01)
        now = screen.grab(*region)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet_s:
            break
    return last


def send(args):
    screen = Screen(args.window)
    # The foot of the chat's list, just above the input bar, where a new bubble shows.
    bottom = screen.height - args.bottom
    region = (0, bottom - args.band, screen.width, args.band)
    whole = (0, 0, screen.width, screen.height)
    if args.open_chat:
        # The contacts search leaves the one row of that address, whose chat a click opens.
        subprocess.run(['xdotool', 'key', '--window', str(args.window), 'ctrl+shift+f'], check=True)
        subprocess.run(['xdotool', 'type', '--delay', '5', args.open_chat], check=True)
        settle(screen, whole, args.settle_ms / 1000, time.monotonic() + 10)
        subprocess.run(['xdotool', 'mousemove', '--window', str(args.window), str(screen.width // 3),
                        str(args.row_y), 'click', '1'], check=True)
        settle(screen, whole, args.settle_ms / 1000, time.monotonic() + 10)
    out = open(args.out, 'w', buffering=1)
    since = time.time_ns()
    for i in range(args.sends):
        # A send spends a record and its change is payable only some floors deep: with one record
        # the next send would wait for those floors, so every send is typed only after them.
        floors_after(args.relay_log, since, args.floors_between, time.monotonic() + 60)
        subprocess.run(['xdotool', 'type', '--delay', '1', f'bench send {i + 1}'], check=True)
        settle(screen, whole, args.settle_ms / 1000, time.monotonic() + 10)
        before = screen.grab(*region)
        enter = screen.press(0xff0d)  # Return
        deadline = time.monotonic() + 10
        bubble = None
        while time.monotonic() < deadline:
            if screen.grab(*region) != before:
                bubble = time.time_ns()
                break
        upload = first_packet(args.relay_log, 'up', (UPLOAD,), enter, time.monotonic() + 10)
        out.write(f'send {i + 1} {enter} {bubble or -1} {upload or -1}\n')
        if upload:
            since = first_packet(args.relay_log, 'down', ANSWERS, upload, time.monotonic() + 10) or upload
        settle(screen, whole, args.settle_ms / 1000, time.monotonic() + 10)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest='mode', required=True)
    r = sub.add_parser('relay')
    r.add_argument('--node-port', type=int, required=True)
    r.add_argument('--port-file', required=True)
    r.add_argument('--log', required=True)
    s = sub.add_parser('send')
    s.add_argument('--window', type=int, required=True)
    s.add_argument('--relay-log', required=True)
    s.add_argument('--sends', type=int, default=20)
    s.add_argument('--out', required=True)
    s.add_argument('--settle-ms', type=int, default=300)
    s.add_argument('--floors-between', type=int, default=0)
    s.add_argument('--open-chat', default='')
    s.add_argument('--row-y', type=int, default=167)
    s.add_argument('--band', type=int, default=150)
    s.add_argument('--bottom', type=int, default=90)
    args = parser.parse_args()
    relay(args) if args.mode == 'relay' else send(args)


if __name__ == '__main__':
    main()
