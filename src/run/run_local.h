// Per-run state that a subsystem keeps in its own files: a run_local<T>
// holds one value of the run, and reset_run() makes it fresh again (T's
// default, or the initial value given). The run folder stays unaware of the
// subsystems: each value enters itself in the run's list when it is made.
//
// A run_local of a class type is that object (its members are used as they
// are); one of a scalar type converts to a reference to its value.
#pragma once

#include <type_traits>

/// The part every run_local shares: its entry in the run's list, and how to
/// make it fresh. (No virtual functions: the value stays at the start of a
/// run_local of a class type.)
class run_local_base {
 public:
  run_local_base(const run_local_base&) = delete;
  run_local_base& operator=(const run_local_base&) = delete;
  /// Makes every run_local of the process fresh (reset_run calls it).
  static void make_all_fresh();

 protected:
  using fresh_function = void (*)(run_local_base& local);
  explicit run_local_base(fresh_function make_fresh);
  ~run_local_base();

 private:
  fresh_function make_fresh_;
  run_local_base* next_ = nullptr;
  run_local_base* previous_ = nullptr;
};

template <class T, bool = std::is_class_v<T>>
class run_local;

/// A class-type value: the object itself.
template <class T>
class run_local<T, true> : public T, private run_local_base {
 public:
  run_local() : run_local_base(&make_fresh) {}
  using T::operator=;
  run_local& operator=(const run_local& other) {
    get() = other.get();
    return *this;
  }
  T& get() { return *this; }
  const T& get() const { return *this; }

 private:
  static void make_fresh(run_local_base& local) { static_cast<run_local&>(local).get() = T(); }
};

/// A scalar value (number, flag, pointer).
template <class T>
class run_local<T, false> : private run_local_base {
 public:
  run_local(T initial = T()) : run_local_base(&make_fresh), value_(initial), initial_(initial) {}
  run_local& operator=(const run_local& other) {
    value_ = other.value_;
    return *this;
  }
  run_local& operator=(T value) {
    value_ = value;
    return *this;
  }
  operator T&() { return value_; }
  operator const T&() const { return value_; }
  T& get() { return value_; }
  const T& get() const { return value_; }
  T operator->() const
    requires std::is_pointer_v<T>
  {
    return value_;
  }

 private:
  static void make_fresh(run_local_base& local) {
    auto& self = static_cast<run_local&>(local);
    self.value_ = self.initial_;
  }
  T value_;
  T initial_;
};
