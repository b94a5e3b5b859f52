#pragma once

// The simulated band: a software secure element behind the host's channel interface. It answers
// real ISO 7816-4 / GlobalPlatform commands: SELECT by AID and by file identifier, GET DATA (CPLC)
// in the issuer security domain, GET STATUS / SET STATUS in the contactless registry, and in the
// transit applets VERIFY, GET BALANCE, READ BINARY (by short file identifier) and READ RECORD.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "queldapay/host/nfc_halcy_protocol.h"
#include "queldapay/platform/bytes.h"

namespace queldapay::sim {

// The files of one directory (the applet's own, or one selected by file identifier).
struct SimDirectory {
  std::map<std::uint8_t, Bytes> binaryFiles;               // short file identifier -> content (READ BINARY, P1 = 80 | SFI)
  std::map<std::uint8_t, std::vector<Bytes>> recordFiles;  // SFI -> records, record 1 first (READ RECORD, P2 = SFI << 3 | 4)
  std::map<std::uint8_t, std::uint32_t> purses;            // GET BALANCE P1 -> value (00 or 03 balance, 02 amount overdrawn)
};

// A transit applet, described by its data.
struct SimApplet {
  Bytes aid;
  SimDirectory root;                                // in force right after SELECT by AID
  std::map<std::uint16_t, SimDirectory> directories;  // file identifier -> directory (SELECT 00 A4 00 00 02 FID)
  std::optional<Bytes> pin;                         // when set, reads need a VERIFY (00 20 00 00 Lc PIN) first
  // Which reads the PIN guards (cards differ: some read the balance, others the card file, without it).
  bool pinGuardsBalance = true;
  bool pinGuardsBinary = true;
  bool pinGuardsRecords = true;
  int pinTryLimit = 3;   // a right PIN restores the tries left to this
  int pinTriesLeft = 3;  // each wrong PIN takes one (63 Cx); at 0 the PIN is blocked (69 83)
  std::uint8_t lifeCycle = 0x07;                    // registry life-cycle byte
  bool activated = false;                           // registry contactless activation
};

// One command as the band received it, with the reply it gave.
struct SimExchange {
  Bytes command;
  Bytes reply;          // empty when the transmit failed
  bool failed = false;  // an injected transmit error: the command reached the band, no reply came back
};

class SimBand : public NFCHalcyProtocol {
 public:
  SimBand();
  ~SimBand() override;

  // --- content -----------------------------------------------------------------------------------
  void installApplet(SimApplet applet);  // replaces an applet with the same AID
  bool removeApplet(ByteView aid);
  [[nodiscard]] std::optional<SimApplet> applet(ByteView aid) const;
  // Changes an installed applet in place (for example a top-up); false when it is not installed.
  bool updateApplet(ByteView aid, const std::function<void(SimApplet&)>& change);
  void setCplc(Bytes cplc);  // 42 bytes by default
  [[nodiscard]] static Bytes defaultCplc();
  // The AID of the applet now selected (the issuer security domain after an open), none after a failed SELECT.
  [[nodiscard]] std::optional<Bytes> selectedAid() const;
  // Registry entries per GET STATUS page before 63 10 asks for the next page (a page may end in the
  // middle of an entry when pageBytes is set instead).
  void setStatusPageSize(std::size_t entriesPerPage);
  void setStatusPageBytes(std::size_t bytesPerPage);  // 0: split by entries

  // Extra command handling for other parts of the simulation (the card-issuing server's
  // card-content commands): consulted before the built-in commands; a value is the reply.
  using CommandHandler = std::function<std::optional<Bytes>(ByteView command, SimBand& band)>;
  void addCommandHandler(CommandHandler handler);

  // --- faults ------------------------------------------------------------------------------------
  void refuseOpen(bool refuse, std::optional<PlatformError> error = std::nullopt);
  // The n-th transmit from now (1 = the next one) fails, with or without an error object.
  void failTransmitAt(int n, std::optional<PlatformError> error = std::nullopt);
  // Every command equal to `command` (exact bytes) gets `reply` instead of the real answer.
  void cannedReply(Bytes command, Bytes reply);
  void clearFaults();

  // --- log ---------------------------------------------------------------------------------------
  [[nodiscard]] std::vector<SimExchange> log() const;
  [[nodiscard]] std::vector<Bytes> commands() const;
  [[nodiscard]] int opens() const;
  void clearLog();

  // --- NFCHalcyProtocol --------------------------------------------------------------------------
  bool openNFCChannelAndReturnError(std::optional<PlatformError>& error) override;
  bool closeNFCChannelAndReturnError(std::optional<PlatformError>& error) override;
  std::optional<Bytes> transmit(ByteView command, std::optional<PlatformError>& error) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
  // Recursive: command handlers may change the band from inside a transmit.
  mutable std::recursive_mutex mutex_;
};

}  // namespace queldapay::sim
