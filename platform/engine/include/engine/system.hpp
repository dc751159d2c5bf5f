#pragma once
// Systems and what they ask for.
//
// A system is a named free function whose parameters say what it uses; the
// App fetches each one from its World before every call:
//
//   Res<T>        a resource, read-only          (must exist)
//   ResMut<T>     a resource, writable           (must exist)
//   OptRes<T>     a resource that may be absent, read-only
//   OptResMut<T>  a resource that may be absent, writable
//   Query<Cs...>  the entities holding every Cs (see ecs.hpp)
//   Commands&     the deferred spawn / insert / despawn queue
//   World&        everything, for the few systems that truly need it
//
//   void physics(engine::Res<sim::Sim> sim, engine::Query<engine::Transform, body::Body> bodies);
//   app.add_systems<physics>(engine::Stage::FixedUpdate, GameSet::Physics);
//
// A system's name is its qualified function name ("body::physics"), taken
// from the function itself. Every Res / ResMut a registered system asks for
// must exist when the App starts; a missing one is a programming error,
// reported by the system's name (App::check). Fetching costs one resource
// lookup per parameter per call, nothing per entity.

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/ecs.hpp"

namespace engine {

// ---------------------------------------------------------------------------
// Parameters

template <class T>
class Res {
 public:
  explicit Res(const T& value) : value_(&value) {}
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }

 private:
  const T* value_;
};

template <class T>
class ResMut {
 public:
  explicit ResMut(T& value) : value_(&value) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  T* value_;
};

template <class T>
class OptRes {
 public:
  explicit OptRes(const T* value) : value_(value) {}
  explicit operator bool() const { return value_ != nullptr; }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }
  const T* get() const { return value_; }

 private:
  const T* value_;
};

template <class T>
class OptResMut {
 public:
  explicit OptResMut(T* value) : value_(value) {}
  explicit operator bool() const { return value_ != nullptr; }
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }
  T* get() const { return value_; }

 private:
  T* value_;
};

// ---------------------------------------------------------------------------
// A registered system

// One resource a system cannot run without.
struct ResourceNeed {
  std::size_t type = 0;   // detail::type_index
  std::string_view name;  // the type's qualified name, for the report
};

struct SystemDesc {
  std::string name;
  void (*run)(World&) = nullptr;
  // Appends the resources the system requires; null for none.
  void (*needs)(std::vector<ResourceNeed>&) = nullptr;
};

// The system F under its own qualified name, or under `name`.
template <auto F>
SystemDesc system();
template <auto F>
SystemDesc system(std::string name);

// Runs F once on `world` outside any App, then applies its commands: for
// tests and tools. Its resources must exist.
template <auto F>
void run_system(World& world);

// ===========================================================================
// Bodies

namespace detail {

// "ns::f" from the compiler's spelling of a template argument.
std::string_view pretty_argument(std::string_view pretty);

template <auto F>
std::string_view function_name() {
  return pretty_argument(__PRETTY_FUNCTION__);
}
template <class T>
std::string_view type_name() {
  return pretty_argument(__PRETTY_FUNCTION__);
}

// Stops the process: a resource checked at start-up has gone since.
[[noreturn]] void resource_gone(std::string_view system, std::string_view resource);

template <class P>
struct Param;

template <class T>
struct Param<Res<T>> {
  static void needs(std::vector<ResourceNeed>& out) { out.push_back({type_index<T>(), type_name<T>()}); }
  template <auto F>
  static Res<T> fetch(World& w) {
    const T* r = w.get_resource<T>();
    if (r == nullptr) resource_gone(function_name<F>(), type_name<T>());
    return Res<T>(*r);
  }
};

template <class T>
struct Param<ResMut<T>> {
  static void needs(std::vector<ResourceNeed>& out) { out.push_back({type_index<T>(), type_name<T>()}); }
  template <auto F>
  static ResMut<T> fetch(World& w) {
    T* r = w.get_resource<T>();
    if (r == nullptr) resource_gone(function_name<F>(), type_name<T>());
    return ResMut<T>(*r);
  }
};

template <class T>
struct Param<OptRes<T>> {
  static void needs(std::vector<ResourceNeed>&) {}
  template <auto F>
  static OptRes<T> fetch(World& w) {
    return OptRes<T>(w.get_resource<T>());
  }
};

template <class T>
struct Param<OptResMut<T>> {
  static void needs(std::vector<ResourceNeed>&) {}
  template <auto F>
  static OptResMut<T> fetch(World& w) {
    return OptResMut<T>(w.get_resource<T>());
  }
};

template <class... Cs>
struct Param<Query<Cs...>> {
  static void needs(std::vector<ResourceNeed>&) {}
  template <auto F>
  static Query<Cs...> fetch(World& w) {
    return w.query<Cs...>();
  }
};

template <>
struct Param<Commands> {
  static void needs(std::vector<ResourceNeed>&) {}
  template <auto F>
  static Commands& fetch(World& w) {
    return w.commands();
  }
};

template <>
struct Param<World> {
  static void needs(std::vector<ResourceNeed>&) {}
  template <auto F>
  static World& fetch(World& w) {
    return w;
  }
};

template <class Sig>
struct Signature;
template <class... Ps>
struct Signature<void (*)(Ps...)> {
  template <auto F>
  static void run(World& w) {
    F(Param<std::remove_cvref_t<Ps>>::template fetch<F>(w)...);
  }
  static void needs(std::vector<ResourceNeed>& out) { (Param<std::remove_cvref_t<Ps>>::needs(out), ...); }
};

}  // namespace detail

template <auto F>
SystemDesc system(std::string name) {
  using Sig = detail::Signature<std::decay_t<decltype(F)>>;
  return SystemDesc{std::move(name), &Sig::template run<F>, &Sig::needs};
}

template <auto F>
SystemDesc system() {
  return system<F>(std::string(detail::function_name<F>()));
}

template <auto F>
void run_system(World& world) {
  detail::Signature<std::decay_t<decltype(F)>>::template run<F>(world);
  world.apply_commands();
}

}  // namespace engine
