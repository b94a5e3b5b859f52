#pragma once

// The card-content commands of the simulated card-issuing server, taught to a simulated band through
// its command hook. They follow GlobalPlatform card content management where it has a command, and a
// transit purse's two-step load where it does not:
//
//   with the issuer security domain selected (CLA 80):
//     GET STATUS load files    80 F2 20 00 02 4F 00      -> (4F len AID)* 90 00, or 6A 88 when none
//     INSTALL [for load]       80 E6 02 00 Lc  len|LF AID 00 00 00 00
//     LOAD                     80 E8 P1 n Lc   block n of C4 len <code>; P1 80 marks the last block
//     INSTALL [for install]    80 E6 0C 00 Lc  len|LF AID len|module AID len|app AID 01 00 02 C9 00 00
//     SET STATUS               80 F0 40 P2 Lc  4F len AID: P2 80 locks, 00 unlocks, else the new state
//     DELETE                   80 E4 00 00 Lc  4F len AID: an applet, or a load file without applets
//   with the new applet selected (CLA 80):
//     STORE DATA               80 E2 00 n Lc   FID(2) kind(1) id(1) len(1) value: personalisation;
//                                              kind 01 binary file (id SFI), 02 purse (id P1, 4 bytes),
//                                              03 record file (id SFI; a record to append, or none),
//                                              04 PIN (id 00)
//   with a transit applet selected (CLA 80):
//     INITIALIZE FOR LOAD      80 50 00 02 0B  key(1) amount(4) terminal(6)
//                              -> balance(4) sequence(2) key version(1) algorithm(1) random(4) MAC1(4) 90 00
//     CREDIT FOR LOAD          80 52 00 00 0B  date(4) time(3) MAC2(4) -> TAC(4) 90 00, or 93 02 for a wrong MAC2
//
// A locked applet (life-cycle bit 80) cannot be selected (6A 82 until it is unlocked).
//
// A load lasts one selection: any SELECT by AID (the same applet's included, or one refused) and any
// open between INITIALIZE FOR LOAD and CREDIT FOR LOAD ends it, and the CREDIT then gets 69 85.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "queldapay/platform/bytes.h"
#include "sim/sim_band.h"

namespace queldapay::sim {

class SimCardContent {
 public:
  // Teaches the band the commands above; the returned object shows what they did.
  static std::shared_ptr<SimCardContent> attach(SimBand& band);

  [[nodiscard]] std::vector<Bytes> loadFiles() const;

  // --- what the server needs to build its commands ---
  // The load file and module of an applet's code.
  [[nodiscard]] static Bytes loadFileAid(ByteView appletAid);
  // The code a load file carries, as the LOAD blocks send it (C4 len <code>).
  [[nodiscard]] static Bytes loadFileData(ByteView appletAid);
  // MAC2 of CREDIT FOR LOAD, computed as the issuer would from INITIALIZE FOR LOAD's random and
  // sequence number and the amount.
  [[nodiscard]] static Bytes mac2(ByteView random, std::uint16_t sequence, std::uint32_t amount);

 private:
  SimCardContent() = default;
  struct Pending {
    Bytes aid;
    std::uint32_t amount = 0;
    Bytes random;
    std::uint16_t sequence = 0;
  };

  // A card-content command with the band's selection when it arrived.
  struct Command {
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 0;
    std::optional<Bytes> data;  // none when the command has no data or its Lc is wrong
    Bytes selected;
  };

  // No value: not a command of ours, the band answers it.
  std::optional<Bytes> handle(ByteView command, SimBand& band);
  std::optional<Bytes> selectByName(ByteView command, SimBand& band);
  void endLoad();

  // One per instruction, run with mutex_ held.
  [[nodiscard]] std::optional<Bytes> getStatus(const Command& c) const;
  std::optional<Bytes> install(const Command& c, SimBand& band);
  Bytes installForLoad(const Bytes& lf);
  Bytes installForInstall(const Bytes& lf, const Bytes& app, SimBand& band);
  std::optional<Bytes> load(const Command& c);
  std::optional<Bytes> setStatus(const Command& c, SimBand& band);
  std::optional<Bytes> remove(const Command& c, SimBand& band);
  std::optional<Bytes> storeData(const Command& c, const SimApplet& applet, SimBand& band);
  std::optional<Bytes> initializeForLoad(const Command& c, const SimApplet& applet);
  std::optional<Bytes> creditForLoad(const Command& c, SimBand& band);

  mutable std::mutex mutex_;
  std::vector<Bytes> loadFiles_;
  std::map<Bytes, Bytes> instances_;  // applet AID -> the load file it was installed from
  std::optional<Bytes> loading_;  // the load file an INSTALL [for load] announced
  Bytes loadData_;
  int nextBlock_ = 0;
  std::optional<Pending> pending_;
  std::uint32_t randomCounter_ = 0x1A2B3C4D;
  std::uint16_t sequence_ = 0;
};

}  // namespace queldapay::sim
