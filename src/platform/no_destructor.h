#pragma once

#include <new>
#include <utility>

namespace queldapay::detail {

// A value built in place, on first use, that is never destroyed. A host may call exit() while pool
// workers still run library code, and static destructors run while they do: a static that such work
// reaches (a constant, a lock, a singleton) must outlive them all. The holder itself is trivially
// destructible, so no exit-time destructor is registered for it; whatever T owns is reclaimed with
// the process.
template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }

  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  NoDestructor(NoDestructor&&) = delete;
  NoDestructor& operator=(NoDestructor&&) = delete;
  ~NoDestructor() = default;

  [[nodiscard]] T& operator*() { return *get(); }
  [[nodiscard]] const T& operator*() const { return *get(); }
  [[nodiscard]] T* operator->() { return get(); }
  [[nodiscard]] const T* operator->() const { return get(); }
  [[nodiscard]] T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
  [[nodiscard]] const T* get() const { return std::launder(reinterpret_cast<const T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace queldapay::detail
