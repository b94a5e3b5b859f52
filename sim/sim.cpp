// The simulated band and service object live in this folder.
namespace queldapay::sim {}
