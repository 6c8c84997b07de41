# End to end: korvel's tray icon as KDE Plasma and GNOME's AppIndicator extension show it, a
# StatusNotifierItem over D-Bus, against a watcher and host of the test's own on the run's
# private session bus (tests/support/tray_host.py), on a virtual X display without an XEmbed
# tray. What a panel sees: the item registers, with its icon's theme name and tip; its menu
# holds Open, About, Language, Start with the desktop and Exit; Activate opens the window and
# the menu's Exit ends the program; the icon follows the keyboard. A watcher that comes after
# korvel started (a panel that starts after the autostart at login) gets the item, and the
# window that was up for want of a tray goes to it; a watcher that restarts gets it again.
#
#   desktop_session.sh tray_sni_e2e.py KORVEL DATA_DIR
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from desktop_e2e import expect, main, skip_without, stays, step, x11_main_window_shown
from tray_host import wait_for

skip_without("Xvfb", "xdotool")

MENU = [("Open", []), ("About", []),
        ("Language", [("English", []), ("简体中文 (Simplified Chinese)", []),
                      ("繁體中文 (Traditional Chinese)", [])]),
        ("Start with the desktop", []), ("Exit", [])]


def without_font_notes(menu):
    """The menu as it reads with every font there: the language entries lose the note that
    no installed font draws them (it depends on the machine's fonts)."""
    note = " \u2013 no font installed"
    return [(label[:-len(note)] if label.endswith(note) else label, without_font_notes(sub))
            for label, sub in menu]


def icon_name(item):
    return str(item.props()["IconName"])


def run(r, host):
    r.start_xvfb()
    shown = lambda: x11_main_window_shown(r.env)  # noqa: E731

    step("a start with a watcher there registers its item: icon by theme name, tip, menu")
    host.start()
    k = r.korvel_start("--simulate")
    expect(wait_for(lambda: host.items), "no item registered with the watcher")
    item = host.item()
    expect(wait_for(lambda: icon_name(item) == "korvel-tray-attached"),
           f"the icon is not the theme's attached one: {icon_name(item)!r}")
    props = item.props()
    expect(len(props["IconPixmap"]) > 0, "no pictures beside the icon's name")
    expect(props["ToolTip"][2] == "ARDENT KEYDECK keyboard settings",
           f"the tip is {props['ToolTip'][2]!r}")
    expect(without_font_notes(item.menu()) == MENU, f"the menu holds {item.menu()}")
    expect(wait_for(shown), "the first attach did not open the window")

    step("the icon follows the keyboard: removed, attached, playing a macro, idle")
    for event, name in (("detach", "korvel-tray-no-keyboard"), ("attach", "korvel-tray-attached"),
                        ("busy", "korvel-tray-playing"), ("idle", "korvel-tray-attached")):
        item.signals.clear()
        r.korvel_second("--sim-event", event)
        expect(wait_for(lambda: icon_name(item) == name),
               f"after {event} the icon is {icon_name(item)!r}, not {name}")
        expect("NewIcon" in item.signals, f"no NewIcon for {event}")
    r.korvel_second("/Kill")
    expect(r.stop(k) == 0, "korvel did not end cleanly after /Kill")

    step("/Start stays in the tray; Activate opens the window; the menu's Exit ends it")
    host.items.clear()
    k = r.korvel_start("--simulate", "/Start")
    expect(wait_for(lambda: host.items), "no item registered with the watcher")
    item = host.item()
    r.korvel_second("--sim-event", "bank")
    expect(stays(lambda: not shown()), "/Start showed the window")
    item.activate()
    expect(wait_for(shown), "Activate did not open the window")
    item.click("Exit")
    expect(r.stop(k) == 0, "the menu's Exit did not end korvel cleanly")

    step("a watcher that comes later gets the item, and the window goes to the tray")
    host.stop()
    k = r.korvel_start("--simulate", "--sim-event", "detach")
    expect(wait_for(shown), "without a tray the window did not show")
    r.korvel_second("--sim-event", "bank")
    host.start()
    expect(wait_for(lambda: host.items), "the item did not come to the watcher that came later")
    expect(wait_for(lambda: not shown()), "the window shown for want of a tray stayed up")
    item = host.item()
    expect(icon_name(item) == "korvel-tray-no-keyboard", "the icon does not say no keyboard")

    step("a watcher that restarts gets the item again")
    host.stop()
    host.start()
    expect(wait_for(lambda: host.items), "the item did not come back to the restarted watcher")
    r.korvel_second("--sim-event", "attach")
    item = host.item()
    expect(wait_for(lambda: icon_name(item) == "korvel-tray-attached"),
           "the icon did not follow the keyboard after the restart")
    item.activate()
    expect(wait_for(shown), "Activate did not open the window")
    r.korvel_second("/Kill")
    expect(r.stop(k) == 0, "korvel did not end cleanly after /Kill")


if __name__ == "__main__":
    main(run, "korvel's StatusNotifierItem end to end: registration, theme names, menu, Activate, "
              "Exit, keyboard state, late and restarted watcher")
