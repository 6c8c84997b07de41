// korvelctl doctor: why the keyboard can or cannot be used, and the commands that fix it.
//
// It looks, never changes anything and needs no root:
//   - every hidraw node of 0c45:8520 in sysfs (class/hidraw/*/device/uevent), its USB
//     interface, and what its report descriptor carries (hid/channel_map.h, RoleOf): our
//     command, consumer and status channels, or the typing interface, which the udev rule
//     keeps closed on purpose;
//   - for each node the program uses: the device node's owner, group and mode, an ACL entry
//     for this user, whether this user may open it for reading and writing, and the programs
//     that hold it open (only this user's processes can be seen without root);
//   - the udev side: whether udev runs at all (a container has none), where our rule is
//     installed, whether its helper program is there, and whether udev applied it to the node
//     (its database: the "uaccess" tag and KORVEL_KEYDECK_ACCESS). Which folders a given udev
//     reads differs between versions and systems, so whether the rule works is told from what
//     udev did to the node, never from the folder it lies in;
//   - the seat: whose session is active there (systemd-logind's /run/systemd/seats), since the
//     rule's access goes to that user only;
// and prints the exact commands that fix what it found.
//
// Exit codes: 0 the keyboard can be used, 3 no keyboard, 4 a keyboard is there but its
// command node cannot be opened.
//
// Everything is read below the roots in `DoctorSystem`, so tests build a fake /sys, /dev,
// /run and /proc in a temporary folder.
#pragma once

#include <sys/types.h>

#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace korvel::cli {

struct DoctorSystem {
  std::filesystem::path sys = "/sys";
  std::filesystem::path dev = "/dev";
  std::filesystem::path run = "/run";
  std::filesystem::path proc = "/proc";
  // Folders rules are installed in, in udev's order of precedence (a file hides one of the
  // same name further down). On a merged-/usr system the last two are one folder.
  std::vector<std::filesystem::path> ruleDirs = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                                 "/usr/local/lib/udev/rules.d",
                                                 "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
  uid_t uid = 0;
  std::vector<gid_t> groups;  // primary and supplementary
  std::string userName;
  // Whether this user may open the node for reading and writing (access(2) by default).
  std::function<bool(const std::filesystem::path&)> canOpen;
  // The node's POSIX ACL as stored in "system.posix_acl_access" (empty: none).
  std::function<std::vector<uint8_t>(const std::filesystem::path&)> readAcl;

  // The running system and the calling user.
  static DoctorSystem Current();
};

struct DoctorResult {
  int exitCode = kExitOk;
  std::string text;  // the report, lines ending in '\n'
};

DoctorResult RunDoctor(const DoctorSystem& system);

// Whether a POSIX ACL (the xattr's bytes) gives user `uid`, or one of `groups`, read and
// write; false for anything that does not parse.
bool AclGrantsReadWrite(const std::vector<uint8_t>& acl, uid_t uid,
                        const std::vector<gid_t>& groups);

void AddDoctorCommand(CLI::App& app, CommandBody& run);

}  // namespace korvel::cli
