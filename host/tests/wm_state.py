#!/usr/bin/python3
# Asks the window manager to maximise a window, the way a pager or a title-bar button does: the
# EWMH _NET_WM_STATE client message to the root window.  usage: wm_state.py <window id>
import ctypes
import sys

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]


display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
root = x11.XDefaultRootWindow(display)
event = Event()
event.message.type = 33  # ClientMessage
event.message.send_event = 1
event.message.window = int(sys.argv[1], 0)
event.message.message_type = x11.XInternAtom(display, b"_NET_WM_STATE", 0)
event.message.format = 32
event.message.data[0] = 1  # add
event.message.data[1] = x11.XInternAtom(display, b"_NET_WM_STATE_MAXIMIZED_VERT", 0)
event.message.data[2] = x11.XInternAtom(display, b"_NET_WM_STATE_MAXIMIZED_HORZ", 0)
event.message.data[3] = 1  # from an application
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
# SubstructureRedirectMask | SubstructureNotifyMask
x11.XSendEvent(display, root, 0, (1 << 20) | (1 << 19), ctypes.byref(event))
x11.XFlush(display)
x11.XCloseDisplay(display)
