#pragma once

// The simulated band: a software secure element behind the host's channel interface. It answers
// real ISO 7816-4 / GlobalPlatform commands: SELECT by AID and by file identifier, GET DATA (CPLC)
// in the issuer security domain, GET STATUS / SET STATUS in the contactless registry, and in the
// transit applets VERIFY, GET BALANCE, READ BINARY (by short file identifier) and READ RECORD.
//
// How it answers, where cards differ or a test may care:
// - A SELECT by AID answers 90 00 without FCI, or 6A 82 when nothing has that AID (then nothing is
//   selected and every later command but SELECT gets 6D 00). Any SELECT by AID, and every open, resets
//   the selection: directory, PIN verification and a GET STATUS listing in progress. An open leaves the
//   issuer security domain selected. SELECT by file identifier (00 A4 00 00 02 FID) works in a transit
//   applet only, on the FIDs of `directories` (flat: any of them from anywhere), else 6A 82.
// - GET STATUS (80 F2 40 02|03, data 4F 00 for all or 4F len AID for one) answers entries 61 { 4F AID,
//   9F70 02 <lifeCycle> <01|00> } in installation order: 63 10 while pages remain, 90 00 with the
//   last, 6A 88 when none matches or no listing is in progress. By default a page holds as many whole
//   entries as fit in 256 bytes. SET STATUS 80 F0 01 01|00 4F len AID: 90 00, or 6A 88 when absent.
// - READ BINARY 00 B0 (80|SFI) offset Le: Le 00 gives the rest of the file (up to 256 bytes); a longer
//   explicit Le gives what is there with 62 82; an offset past the end 6B 00.
// - READ RECORD 00 B2 n (SFI<<3|4) Le: 6A 83 for a record that does not exist; Le 00 gives the whole
//   record, a shorter Le its first bytes, a longer Le 6C xx (xx the record's length).
// - GET BALANCE 80 5C P1 01|02 04: the purse P1 of the current directory, 6A 86 when absent.
// - VERIFY 00 20 00 00 Lc PIN: 90 00, or 63 Cx with the tries left, 69 83 once blocked; without data
//   it gives the tries left. An applet without a PIN accepts any VERIFY.
// - A guarded read before a right VERIFY: 69 82. An unknown SFI or FID: 6A 82; a record file read
//   with READ BINARY or the reverse: 69 81. Unknown INS 6D 00, CLA other than 00/80 (or the wrong one
//   of the two) 6E 00, a malformed or wrongly sized command 67 00, a wrong P1/P2 6A 86.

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
  // Handlers run with the band locked; they may call every member of the band. Canned replies and an
  // injected transmit error come before them.
  void addCommandHandler(CommandHandler handler);
  // Called each time the band resets its selection (every SELECT by AID, every open), with the band
  // locked, for state that a card keeps no longer than a selection.
  void addSelectionResetListener(std::function<void()> listener);

  // --- faults ------------------------------------------------------------------------------------
  void refuseOpen(bool refuse, std::optional<PlatformError> error = std::nullopt);
  // The n-th transmit from now (1 = the next one) fails, with or without an error object; once. The
  // failed command stays in the log, marked `failed`. 0 cancels.
  void failTransmitAt(int n, std::optional<PlatformError> error = std::nullopt);
  // Every command equal to `command` (exact bytes) gets `reply` instead of the real answer; the band's
  // state does not change. A later call for the same command replaces the reply.
  void cannedReply(Bytes command, Bytes reply);
  void clearFaults();

  // --- log ---------------------------------------------------------------------------------------
  [[nodiscard]] std::vector<SimExchange> log() const;
  [[nodiscard]] std::vector<Bytes> commands() const;
  [[nodiscard]] int opens() const;  // open requests, refused ones included
  void clearLog();  // also sets opens() back to 0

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
