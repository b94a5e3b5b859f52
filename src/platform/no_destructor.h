#pragma once

#include <new>
#include <utility>

namespace queldapay::detail {

// Holds a T that is built on first use and never destroyed: for the process-wide objects and
// constants that the pool's workers, or a host's own threads, may still reach while static
// destructors run at exit. A class with a private constructor befriends its holder.
template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  ~NoDestructor() = default;
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  [[nodiscard]] T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
  [[nodiscard]] const T* get() const { return std::launder(reinterpret_cast<const T*>(storage_)); }
  [[nodiscard]] T& operator*() { return *get(); }
  [[nodiscard]] const T& operator*() const { return *get(); }
  [[nodiscard]] T* operator->() { return get(); }
  [[nodiscard]] const T* operator->() const { return get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace queldapay::detail
