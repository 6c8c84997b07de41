// A plain Wayland window (xdg-shell, one white buffer) of a given app_id, for the end-to-end
// runs: it maps itself and stays until it is killed or the compositor goes.
//
//   wayland_test_window APP_ID
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>

#include "xdg-shell-client-protocol.h"

namespace {

wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
xdg_wm_base* wmBase = nullptr;
// Set by the first configure event; main must not attach a buffer before it.
bool configured = false;

// Runs for each global the compositor announces and matches by interface string, since the numeric
// name is the compositor's own choice. One that is missing leaves its pointer null, which main
// checks after the roundtrip.
void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  }
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

// A client that leaves pings unanswered may be treated as hung.
void Ping(void*, xdg_wm_base* base, uint32_t serial) {
  xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBase = {Ping};

// The serial ties the acknowledgement to this configure; xdg-shell wants it before the commit that
// answers it.
void Configure(void*, xdg_surface* surface, uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  configured = true;
}
const xdg_surface_listener kSurface = {Configure};

void ToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void ToplevelClose(void*, xdg_toplevel*) {}
const xdg_toplevel_listener kToplevel = {ToplevelConfigure, ToplevelClose};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wayland_test_window APP_ID\n");
    return 2;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return 1;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  // Blocks until the server has handled the registry request, so Global has seen the initial
  // announcements on return.
  wl_display_roundtrip(display);
  if (compositor == nullptr || shm == nullptr || wmBase == nullptr) return 1;
  xdg_wm_base_add_listener(wmBase, &kWmBase, nullptr);
  wl_surface* surface = wl_compositor_create_surface(compositor);
  xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, surface);
  xdg_surface_add_listener(xdgSurface, &kSurface, nullptr);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
  xdg_toplevel_add_listener(toplevel, &kToplevel, nullptr);
  xdg_toplevel_set_app_id(toplevel, argv[1]);
  xdg_toplevel_set_title(toplevel, argv[1]);
  // This first commit carries no buffer: it asks for the initial configure, and attaching one
  // before that is acknowledged is a protocol error.
  wl_surface_commit(surface);
  while (!configured)
    if (wl_display_dispatch(display) < 0) return 1;

  // Four bytes a pixel: a row is 800 bytes and the whole buffer 96000.
  constexpr int kWidth = 200, kHeight = 120, kStride = kWidth * 4, kSize = kStride * kHeight;
  const int fd = memfd_create("wayland_test_window", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, kSize) != 0) return 1;
  void* pixels = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) return 1;
  std::memset(pixels, 0xFF, kSize);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, kSize);
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, kStride, WL_SHM_FORMAT_XRGB8888);
  wl_surface_attach(surface, buffer, 0, 0);
  wl_surface_commit(surface);
  std::printf("mapped\n");
  // Into a pipe stdout is fully buffered, and the loop below would hold the line back.
  std::fflush(stdout);
  // Keeps answering pings and later configures; dispatch turns negative once the connection fails,
  // and the exit code is then 0.
  while (wl_display_dispatch(display) >= 0) {
  }
  return 0;
}
