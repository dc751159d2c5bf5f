// The primary window: SDL start-up, the renderer choice, and turning SDL's
// events into Keyboard, Mouse, Window and AppExit at the start of each frame.
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/app.hpp"
#include "engine/log.hpp"
#include "engine/plugins.hpp"
#include "graphics.hpp"

namespace engine {

namespace detail {

std::optional<SdlSession> SdlSession::open(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    *error = SDL_GetError();
    return std::nullopt;
  }
  if (TTF_Init() != 0) {
    *error = TTF_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return std::nullopt;
  }
  SdlSession s;
  s.active_ = true;
  return s;
}

SdlSession& SdlSession::operator=(SdlSession&& o) noexcept {
  if (this != &o) {
    this->~SdlSession();
    active_ = std::exchange(o.active_, false);
  }
  return *this;
}

SdlSession::~SdlSession() {
  if (!active_) return;
  TTF_Quit();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  active_ = false;
}

void refresh_window_size(const Graphics& g, Window& window) {
  int lw = 0, lh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(g.window.get(), &lw, &lh);
  if (SDL_GetRendererOutputSize(g.renderer.get(), &pw, &ph) != 0) {
    pw = lw;
    ph = lh;
  }
  window.physical_width = static_cast<std::uint32_t>(pw);
  window.physical_height = static_cast<std::uint32_t>(ph);
  window.scale_factor = lw > 0 ? static_cast<float>(pw) / static_cast<float>(lw) : 1.f;
}

namespace {

// The refresh interval of the window's display; 60 Hz when SDL cannot tell.
std::chrono::nanoseconds refresh_interval(SDL_Window* window) {
  int hz = 0;
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) hz = mode.refresh_rate;
  if (hz <= 0) hz = 60;
  return std::chrono::nanoseconds{1'000'000'000 / hz};
}

// A present that waited for the display ends about one interval after the
// last one, give or take this much; then there is nothing to wait out.
constexpr std::chrono::milliseconds PRESENT_JITTER{1};

}  // namespace

void present(Graphics& g) {
  SDL_RenderPresent(g.renderer.get());
  if (!g.pace) return;
  // The fixed step runs on the real time measured between frames, so the
  // wait changes how often frames are drawn, not how fast the game runs.
  const auto now = std::chrono::steady_clock::now();
  if (g.last_present) {
    const auto due = *g.last_present + refresh_interval(g.window.get());
    if (due - now > PRESENT_JITTER) {
      std::this_thread::sleep_until(due);
      g.last_present = due;  // the cadence, not the sleep's overshoot
      return;
    }
  }
  g.last_present = now;
}

}  // namespace detail

namespace {

using detail::Graphics;

std::optional<MouseButton> mouse_button(std::uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_X1: return MouseButton::X1;
    case SDL_BUTTON_X2: return MouseButton::X2;
    default: return std::nullopt;
  }
}

void on_window_event(const SDL_WindowEvent& ev, World& world, Graphics& g) {
  Window& window = world.resource<Window>();
  switch (ev.event) {
    case SDL_WINDOWEVENT_CLOSE: world.resource<AppExit>().status = 0; break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: detail::refresh_window_size(g, window); break;
    case SDL_WINDOWEVENT_LEAVE: window.cursor_physical.reset(); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: world.resource<Keyboard>().release_all(); break;
    default: break;
  }
}

void on_event(const SDL_Event& ev, World& world, Graphics& g) {
  switch (ev.type) {
    case SDL_QUIT: world.resource<AppExit>().status = 0; break;
    case SDL_WINDOWEVENT: on_window_event(ev.window, world, g); break;
    case SDL_KEYDOWN:
      if (!ev.key.repeat) world.resource<Keyboard>().press(ev.key.keysym.scancode);
      break;
    case SDL_KEYUP: world.resource<Keyboard>().release(ev.key.keysym.scancode); break;
    case SDL_MOUSEBUTTONDOWN:
      if (auto b = mouse_button(ev.button.button)) world.resource<Mouse>().press(*b);
      break;
    case SDL_MOUSEBUTTONUP:
      if (auto b = mouse_button(ev.button.button)) world.resource<Mouse>().release(*b);
      break;
    case SDL_MOUSEWHEEL: {
      const float sign = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.f : 1.f;
      world.resource<Mouse>().scroll(ev.wheel.preciseY * sign);
      break;
    }
    case SDL_MOUSEMOTION: {
      // SDL reports window coordinates, which are logical pixels.
      Window& window = world.resource<Window>();
      window.cursor_physical = Vec2{static_cast<float>(ev.motion.x) * window.scale_factor,
                                    static_cast<float>(ev.motion.y) * window.scale_factor};
      break;
    }
    default: break;
  }
}

void read_events(World& world) {
  Graphics* g = world.get_resource<Graphics>();
  if (!g) return;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) on_event(ev, world, *g);
}

void end_input_frame(ResMut<Keyboard> keys, ResMut<Mouse> mouse) {
  keys->end_frame();
  mouse->end_frame();
}

bool software_driver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// The renderer, or null. Without a display there is no GPU: use software.
detail::SdlPtr<SDL_Renderer> make_renderer(SDL_Window* window, bool headless) {
  SDL_Renderer* r = nullptr;
  if (!headless && !software_driver())
    r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!r) {
    // The software renderer's own line drawer clips first; the default
    // point-by-point method rasterises whole off-screen outlines.
    SDL_SetHint(SDL_HINT_RENDER_LINE_METHOD, "2");
    r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (r) SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  return detail::SdlPtr<SDL_Renderer>(r);
}

// A window that cannot open ends the App with status 1 before its first frame.
void fail(App& app, const std::string& what) {
  logger("engine")->error("cannot open the window: {}", what);
  app.world().resource<AppExit>().status = 1;
}

}  // namespace

void Keyboard::press(SDL_Scancode key) {
  if (!held_.test(key)) pressed_.set(key);
  held_.set(key);
}

void Mouse::press(MouseButton b) {
  if (!held_.test(bit(b))) pressed_.set(bit(b));
  held_.set(bit(b));
}

void Mouse::end_frame() {
  pressed_.reset();
  wheel_y_ = 0.f;
}

void WindowPlugin::build(App& app) const {
  app.init_resource<Keyboard>().init_resource<Mouse>();
  Window state;
  state.title = window.title;
  app.insert_resource(std::move(state));
  app.add_systems(Stage::First, {system<read_events>("engine::read_events")})
      .add_systems(Stage::Last, {system<end_input_frame>("engine::end_input_frame")});

  if (window.headless) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    // Keep the window's pixels in plain memory: no GL texture behind them.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  }
  std::string error;
  auto session = detail::SdlSession::open(&error);
  if (!session) return fail(app, error);

  Graphics g;
  g.session = std::move(*session);
  g.window.reset(SDL_CreateWindow(window.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  static_cast<int>(window.width), static_cast<int>(window.height),
                                  SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE));
  if (!g.window) return fail(app, SDL_GetError());
  g.renderer = make_renderer(g.window.get(), window.headless);
  if (!g.renderer) return fail(app, SDL_GetError());
  g.pace = !window.headless;
  detail::refresh_window_size(g, app.world().resource<Window>());
  SDL_RendererInfo info{};
  g.software = SDL_GetRendererInfo(g.renderer.get(), &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  app.insert_resource(std::move(g));
}

void DefaultPlugins::build(App& app) const {
  init_log();
  app.add_plugins(WindowPlugin{window}, RenderPlugin{});
}

}  // namespace engine
