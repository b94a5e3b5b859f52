// The demo: a host application driving the library against the simulated band.
#include <iostream>

#include "queldapay/profile/pay_city.h"

int main() {
  std::cout << "queldapay supports these transit cards:\n";
  for (const auto& info : queldapay::PayCity::all()) {
    std::cout << "  " << info.code << "  " << info.name << '\n';
  }
  return 0;
}
