// Loads the shared object that holds the library, as a virtual machine loads a JNI library, and runs
// its checks.
#include <dlfcn.h>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
#ifdef QUELDAPAY_PLUGIN_PATH
  const char* path = QUELDAPAY_PLUGIN_PATH;
#else
  const char* path = nullptr;
#endif
  if (argc > 1) path = argv[1];
  if (path == nullptr) {
    std::cerr << "usage: plugin_host PATH-OF-THE-SHARED-OBJECT\n";
    return EXIT_FAILURE;
  }
  void* plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::cerr << "FAIL  dlopen: " << dlerror() << '\n';
    return EXIT_FAILURE;
  }
  using Checks = int (*)();
  const auto checks = reinterpret_cast<Checks>(dlsym(plugin, "queldapay_plugin_checks"));
  if (checks == nullptr) {
    std::cerr << "FAIL  dlsym: " << dlerror() << '\n';
    return EXIT_FAILURE;
  }
  const int failures = checks();
  dlclose(plugin);
  std::cout << (failures == 0 ? "shared object: all checks passed" : "shared object: checks failed") << '\n';
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
