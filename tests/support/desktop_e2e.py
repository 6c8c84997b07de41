# What the end-to-end scripts of the desktop's services share (tests/app/*_e2e.py): a work
# folder with a home and a runtime folder of its own, a virtual X display or a headless Wayland
# compositor, korvel started and driven as a user's desktop would, and a step log that tells
# what failed. A script's body is run by main():
#
#   def run(r, host):      # r: a Run of the command line's KORVEL and DATA_DIR; host: a
#       ...                # TrayHost on the session bus, not started yet
#   if __name__ == "__main__":
#       main(run, "what passed")
import glob
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile

import dbus
import dbus.mainloop.glib
from tray_host import TrayHost, wait_for

SKIP = 77


def skip_without(*tools):
    for tool in tools:
        if not shutil.which(tool):
            print(f"SKIPPED: {tool} is not installed (bash scripts/deps.sh test installs it)")
            sys.exit(SKIP)


class Failed(Exception):
    pass


def step(text):
    print("--", text, flush=True)


class Run:
    """The run's folder, its processes and korvel."""

    def __init__(self, korvel, data):
        self.korvel = korvel
        self.work = tempfile.mkdtemp(prefix="korvel-desktop-")
        self.processes = []
        self.logs = []
        home = os.path.join(self.work, "home")
        self.env = dict(os.environ)
        self.env.update(HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                        XDG_STATE_HOME=home + "/state", XDG_RUNTIME_DIR=self.work + "/run",
                        LANGUAGE="en", LC_ALL="C.UTF-8", KORVEL_DATA_DIR=data,
                        QT_LOGGING_RULES="qt.qpa.*=false")
        # The build's icons (the tray's names), before the system's.
        share = os.path.dirname(os.path.abspath(data))
        self.env["XDG_DATA_DIRS"] = share + ":" + os.environ.get("XDG_DATA_DIRS",
                                                                 "/usr/local/share:/usr/share")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_ACTIVATION_TOKEN",
                     "DESKTOP_STARTUP_ID", "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME"):
            self.env.pop(name, None)
        os.makedirs(home)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)

    def log(self, name):
        path = os.path.join(self.work, name + ".log")
        self.logs.append(path)
        return open(path, "w")

    def spawn(self, name, args, env=None, **kwargs):
        p = subprocess.Popen(args, env=env or self.env, stdout=self.log(name),
                             stderr=subprocess.STDOUT, **kwargs)
        self.processes.append(p)
        return p

    def start_xvfb(self):
        """A virtual X display of its own (1280 x 1024), on a display number nobody holds."""
        for _ in range(10):
            n = random.randrange(100, 1000)
            if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
                continue
            read, write = os.pipe()
            xvfb = self.spawn("xvfb", ["Xvfb", f":{n}", "-displayfd", str(write), "-screen", "0",
                                       "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                              pass_fds=(write,))
            os.close(write)
            # Xvfb writes the number and its newline in two writes and dies when the second
            # finds the pipe closed: read up to the newline (or the end) before closing.
            data = b""
            while not data.endswith(b"\n"):
                chunk = os.read(read, 16)
                if not chunk:
                    break
                data += chunk
            number = data.decode().strip()
            os.close(read)
            if number:
                self.env["DISPLAY"] = ":" + number
                return
            xvfb.wait()
        raise Failed("Xvfb did not start")

    def start_sway(self):
        """A headless sway of its own (1280 x 1024, no input devices, no Xwayland) that gives
        the focus to a window asking with an activation token; WAYLAND_DISPLAY is set to its
        socket's path and `swaysock` to its IPC socket."""
        folder = os.path.join(self.work, "sway")
        os.makedirs(folder, mode=0o700)
        config = os.path.join(self.work, "sway.conf")
        with open(config, "w") as f:
            f.write("xwayland disable\nfocus_on_window_activation focus\n"
                    "output HEADLESS-1 resolution 1280x1024\n")
        env = dict(self.env, XDG_RUNTIME_DIR=folder, WLR_BACKENDS="headless",
                   WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        args = ["sway", "--config", config]
        if os.geteuid() == 0:
            # sway will not run as root: as nobody, who may read its configuration and own its
            # runtime folder (the programs under test stay root and reach its socket by path).
            os.chmod(self.work, 0o711)
            os.chmod(config, 0o644)
            os.chown(folder, 65534, 65534)
            args = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *args]
        sway = self.spawn("sway", args, env=env)

        def sockets():
            displays = [p for p in glob.glob(folder + "/wayland-*") if not p.endswith(".lock")]
            ipc = glob.glob(folder + "/sway-ipc.*.sock")
            return (displays[0], ipc[0]) if displays and ipc else None

        if not wait_for(lambda: sockets() or sway.poll() is not None, 10) or not sockets():
            raise Failed("sway did not start")
        self.env["WAYLAND_DISPLAY"], self.swaysock = sockets()
        self.env["QT_QPA_PLATFORM"] = "wayland"

    def sway_views(self):
        """The windows sway shows: (pid, app_id, focused, visible) each."""
        r = subprocess.run(["swaymsg", "-s", self.swaysock, "-r", "-t", "get_tree"],
                           capture_output=True, text=True, timeout=10)
        views = []

        def walk(node):
            if node.get("pid"):
                views.append((node["pid"], node.get("app_id"), node.get("focused", False),
                              node.get("visible", False)))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(json.loads(r.stdout or "{}"))
        return views

    def focused_pid(self):
        return next((pid for pid, _, focused, _ in self.sway_views() if focused), None)

    def korvel_start(self, *args, name="korvel", env=None):
        return self.spawn(name, [self.korvel, *args], env=env)

    def other_user_session(self, name):
        """The environment of a second, separate korvel on the same display (another instance
        with a home and runtime folder of its own): another program to take the focus."""
        home = os.path.join(self.work, name)
        env = dict(self.env, HOME=home, XDG_CONFIG_HOME=home + "/config",
                   XDG_DATA_HOME=home + "/data", XDG_STATE_HOME=home + "/state",
                   XDG_RUNTIME_DIR=home + "/run")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        return env

    def korvel_second(self, *args, env=None):
        """A second start (a request to the running instance); its output on failure."""
        r = subprocess.run([self.korvel, *args], env=env or self.env, capture_output=True,
                           text=True, timeout=30)
        if r.returncode != 0:
            raise Failed(f"korvel {' '.join(args)} ended with {r.returncode}: {r.stderr}")

    def stop(self, process, timeout=10):
        """Waits for `process` to end (after /Kill or Exit); its exit code."""
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failed(f"{process.args[0]} did not end")

    def close(self, failed):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if failed:
            for path in self.logs:
                with open(path, errors="replace") as f:
                    text = f.read().strip()
                if text:
                    for line in text.splitlines()[-30:]:
                        print(f"{os.path.basename(path)}: {line}", file=sys.stderr)
        shutil.rmtree(self.work, ignore_errors=True)


def x11_main_window_shown(env):
    """Whether korvel's main window (1024 x 588) is shown on the X display."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "korvel",
                        "getwindowgeometry", "--shell", "%@"], env=env, capture_output=True,
                       text=True)
    width = None
    for line in r.stdout.splitlines():
        key, _, value = line.partition("=")
        if key == "WIDTH":
            width = value
        elif key == "HEIGHT" and (width, value) == ("1024", "588"):
            return True
    return False


def expect(condition, what):
    if not condition:
        raise Failed(what)


def stays(predicate, seconds=0.6):
    """predicate() holds throughout `seconds` (the main loop runs meanwhile)."""
    return not wait_for(lambda: not predicate(), seconds)


def main(body, passed):
    """Runs body(r, host) for `desktop_session.sh SCRIPT KORVEL DATA_DIR`, then ends what it
    started (the logs follow on stderr when it failed) and prints `passed`; a failure is one
    FAILED line and exit code 1."""
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    r = Run(sys.argv[1], sys.argv[2])
    host = TrayHost(dbus.SessionBus())
    failed = True
    try:
        try:
            body(r, host)
            failed = False
        finally:
            host.stop()
            r.close(failed)
    except Failed as failure:
        print("FAILED:", failure, file=sys.stderr)
        sys.exit(1)
    print(passed)
