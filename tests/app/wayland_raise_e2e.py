# End to end: raising and focusing korvel's window under a Wayland compositor, where a program
# may take the focus only with an activation token (xdg-activation). A headless sway of the
# run's own plays the desktop; the tokens are asked of it as a launcher and a panel do
# (tests/support/wayland_token.py); another program (a second, separate korvel) holds the focus
# meanwhile. A second start with the token it was given raises the running window and gives it
# the focus; so does the tray's Open with the panel's token (StatusNotifierItem, on the run's
# private session bus); a window in the tray comes up focused. Without a token the running
# window does not take the focus from the other program: the compositor decides, as it
# should.
#
#   desktop_session.sh wayland_raise_e2e.py KORVEL DATA_DIR
import glob
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from desktop_e2e import SKIP, expect, main, skip_without, stays, step
from tray_host import wait_for
from wayland_token import activation_token

skip_without("sway", "swaymsg")
if os.geteuid() == 0:
    skip_without("setpriv")
if not glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"):
    print("SKIPPED: Qt's Wayland platform plugin is not installed (qt6-wayland; bash "
          "scripts/deps.sh test installs it)")
    sys.exit(SKIP)


def run(r, host):
    r.start_sway()
    token = lambda: activation_token(r.env["WAYLAND_DISPLAY"])  # noqa: E731

    def shown(pid):
        return any(p == pid and visible for p, _, _, visible in r.sway_views())

    def focused(pid):
        return wait_for(lambda: r.focused_pid() == pid, 5)

    def sway(command):
        done = subprocess.run(["swaymsg", "-s", r.swaysock, command], capture_output=True,
                              text=True, timeout=10)
        expect(done.returncode == 0, f"swaymsg {command}: {done.stdout} {done.stderr}")

    host.start()
    k = r.korvel_start("--simulate")
    expect(wait_for(lambda: host.items), "no item registered with the watcher")
    item = host.item()
    expect(wait_for(lambda: shown(k.pid)), "the first attach did not open the window")
    expect(focused(k.pid), "the window that opened by itself did not get the focus")
    app_ids = {app_id for pid, app_id, _, _ in r.sway_views() if pid == k.pid}
    expect(app_ids == {"org.korvel.Korvel"}, f"the window's app id is {app_ids}")
    other_env = r.other_user_session("other")
    other = r.korvel_start("--simulate", name="other", env=other_env)
    expect(wait_for(lambda: shown(other.pid)) and focused(other.pid),
           "the other program's window did not take the focus")

    def give_focus_to_other():
        r.korvel_second(env=dict(other_env, XDG_ACTIVATION_TOKEN=token()))
        expect(focused(other.pid), "the other program did not get the focus back")

    step("a second start without a token leaves the focus where it is")
    r.korvel_second()
    r.korvel_second("--sim-event", "bank")  # what the first request queued has run
    expect(stays(lambda: r.focused_pid() == other.pid, 1.0),
           "the window took the focus without a token")

    step("a second start with the desktop's token raises the window and focuses it")
    r.korvel_second(env=dict(r.env, XDG_ACTIVATION_TOKEN=token()))
    expect(focused(k.pid), "the second start's token did not give the window the focus")

    step("the tray's Open with the panel's token focuses it too")
    give_focus_to_other()
    item.activate(token())
    expect(focused(k.pid), "the panel's token did not give the window the focus")

    step("a window in the tray comes up focused for a second start with a token")
    # As a desktop that gives new windows no focus of their own (sway does by default):
    # only the token, used once the window is on screen, gives it.
    sway("no_focus [pid=%d]" % k.pid)
    give_focus_to_other()
    r.korvel_second("--sim-event", "detach")  # removal hides the window in the tray
    expect(wait_for(lambda: not shown(k.pid)), "removal did not hide the window")
    r.korvel_second("--sim-event", "attach")
    r.korvel_second(env=dict(r.env, XDG_ACTIVATION_TOKEN=token()))
    expect(wait_for(lambda: shown(k.pid)), "the second start did not bring the window up")
    expect(focused(k.pid), "the window brought up from the tray did not get the focus")

    step("closing it from the compositor puts it back in the tray")
    r.korvel_second("--sim-event", "bank")
    sway("[pid=%d] kill" % k.pid)
    expect(wait_for(lambda: not shown(k.pid)), "closing did not hide the window")
    expect(k.poll() is None, "closing the window ended korvel although a tray is there")

    for env in (r.env, other_env):
        r.korvel_second("/Kill", env=env)
    expect(r.stop(k) == 0, "korvel did not end cleanly after /Kill")
    expect(r.stop(other) == 0, "the other korvel did not end cleanly after /Kill")


if __name__ == "__main__":
    main(run, "korvel on Wayland: a second start's and the panel's activation tokens raise and "
              "focus the window; without one the focus stays; closing goes to the tray")
