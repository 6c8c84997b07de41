# An xdg-activation token from the Wayland compositor, as a launcher or a panel gets one for the
# program it starts: xdg_activation_v1.get_activation_token, then commit, then the token's done
# event. Spoken on the wire by hand (a few messages), so the runs need no Wayland bindings.
#
#   activation_token(socket_path) -> the token (str); raises RuntimeError when the compositor
#                                    offers no xdg_activation_v1 or does not answer
import os
import select
import socket
import struct
import time


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def _message(object_id, opcode, payload=b""):
    return struct.pack("=II", object_id, ((8 + len(payload)) << 16) | opcode) + payload


def _read_string(payload, at):
    (length,) = struct.unpack_from("=I", payload, at)
    text = payload[at + 4:at + 4 + length - 1].decode(errors="replace")
    return text, at + 4 + length + (-length % 4)


def activation_token(path, timeout=5.0):
    DISPLAY, REGISTRY, SYNC, ACTIVATION, TOKEN = 1, 2, 3, 4, 5
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.connect(path)
        sock.sendall(_message(DISPLAY, 1, struct.pack("=I", REGISTRY)) +  # get_registry
                     _message(DISPLAY, 0, struct.pack("=I", SYNC)))  # sync: the globals' end
        deadline = time.monotonic() + timeout
        buffer = b""
        activation = None
        while True:
            while len(buffer) >= 8:
                object_id, word = struct.unpack_from("=II", buffer)
                size, opcode = word >> 16, word & 0xFFFF
                if len(buffer) < size:
                    break
                payload, buffer = buffer[8:size], buffer[size:]
                if object_id == DISPLAY and opcode == 0:  # error
                    raise RuntimeError("the compositor refused: " + _read_string(payload, 8)[0])
                if object_id == REGISTRY and opcode == 0:  # global
                    (name,) = struct.unpack_from("=I", payload)
                    interface, at = _read_string(payload, 4)
                    if interface == "xdg_activation_v1":
                        activation = name
                elif object_id == SYNC and opcode == 0:  # done: every global has been told
                    if activation is None:
                        raise RuntimeError("the compositor has no xdg_activation_v1")
                    sock.sendall(
                        _message(REGISTRY, 0, struct.pack("=I", activation) +  # bind
                                 _string("xdg_activation_v1") + struct.pack("=II", 1, ACTIVATION)) +
                        _message(ACTIVATION, 1, struct.pack("=I", TOKEN)) +  # get_activation_token
                        _message(TOKEN, 3))  # commit
                elif object_id == TOKEN and opcode == 0:  # done
                    return _read_string(payload, 0)[0]
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([sock], [], [], left)[0]:
                raise RuntimeError("the compositor gave no token")
            chunk = sock.recv(4096)
            if not chunk:
                raise RuntimeError("the compositor closed the connection")
            buffer += chunk


if __name__ == "__main__":
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    display = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
    print(activation_token(display if display.startswith("/") else os.path.join(runtime, display)))
