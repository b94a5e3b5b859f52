/*
 * Answers card commands from an in-memory model of a contactless secure element, so that a host
 * can open a channel and exchange bytes with no hardware behind it. A command enters through
 * transmit, which tries the injected failure, the canned replies and the added handlers in that
 * order, and last State::process, which splits the bytes into an Apdu and passes it on by what is
 * selected. A SELECT by AID and an open both go through resetSelection, which drops the directory,
 * the PIN verification and the listing together. State takes no lock itself: the public calls hold
 * the recursive mutex before they touch it.
 */
#include "sim/sim_band.h"

#include <algorithm>
#include <utility>

#include "queldapay/platform/hex.h"
#include "queldapay/platform/tlv.h"

namespace queldapay::sim {
namespace {

// Built on each call, not kept in statics: the band may still answer a pool worker while static
// destructors run (a host's exit() in the middle of a read).
Bytes isdAid() { return hex::literal("A000000151000000"); }

Bytes crsAid() { return hex::literal("A00000015143525300"); }

// Status words.
constexpr std::uint16_t kOk = 0x9000;
constexpr std::uint16_t kMore = 0x6310;
constexpr std::uint16_t kEndReached = 0x6282;
constexpr std::uint16_t kWrongLength = 0x6700;
constexpr std::uint16_t kIncompatibleFile = 0x6981;
constexpr std::uint16_t kSecurityNotSatisfied = 0x6982;
constexpr std::uint16_t kPinBlocked = 0x6983;
constexpr std::uint16_t kNoCurrentFile = 0x6986;
constexpr std::uint16_t kWrongData = 0x6A80;
constexpr std::uint16_t kNotFound = 0x6A82;
constexpr std::uint16_t kRecordNotFound = 0x6A83;
constexpr std::uint16_t kWrongP1P2 = 0x6A86;
constexpr std::uint16_t kDataNotFound = 0x6A88;
constexpr std::uint16_t kWrongOffset = 0x6B00;
constexpr std::uint16_t kUnknownIns = 0x6D00;
constexpr std::uint16_t kUnknownCla = 0x6E00;

// The GET STATUS data a short reply can carry.
constexpr std::size_t kDefaultPageBytes = 256;

// The high byte goes first, as a reply carries it: 0x6A82 becomes 6A 82.
Bytes status(std::uint16_t sw) { return {static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw)}; }

Bytes withStatus(ByteView data, std::uint16_t sw) {
  Bytes out(data.begin(), data.end());
  out.push_back(static_cast<std::uint8_t>(sw >> 8));
  out.push_back(static_cast<std::uint8_t>(sw));
  return out;
}

// A short command APDU split into its parts. Extended lengths are not spoken by the band.
struct Apdu {
  std::uint8_t cla = 0;
  std::uint8_t ins = 0;
  std::uint8_t p1 = 0;
  std::uint8_t p2 = 0;
  std::optional<Bytes> data;      // present when the command has Lc
  std::optional<std::size_t> le;  // present when the command has Le; Le 00 stands for 256
};

// The total size decides the form: 4 bytes are a bare header, 5 add Le, and beyond that byte 4 is
// Lc and the size must be 5 + Lc or 6 + Lc. With Lc 02, 7 bytes mean no Le and 8 bytes mean the
// last one is Le. Any other size gives no value, which process answers with 67 00.
std::optional<Apdu> parseApdu(ByteView c) {
  if (c.size() < 4) return std::nullopt;
  Apdu apdu{c[0], c[1], c[2], c[3], std::nullopt, std::nullopt};
  if (c.size() == 4) return apdu;
  if (c.size() == 5) {
    apdu.le = c[4] == 0 ? 256 : c[4];
    return apdu;
  }
  const std::size_t lc = c[4];
  // In a command of more than five bytes, 00 here is how an extended length begins, so such
  // commands are refused as malformed.
  if (lc == 0) return std::nullopt;
  if (c.size() != 5 + lc && c.size() != 6 + lc) return std::nullopt;
  apdu.data = Bytes(c.begin() + 5, c.begin() + 5 + static_cast<std::ptrdiff_t>(lc));
  if (c.size() == 6 + lc) apdu.le = c[5 + lc] == 0 ? 256 : c[5 + lc];
  return apdu;
}

// The value of the 4F element of a registry command's data, or no value when the data has none or
// is not well formed.
std::optional<Bytes> aidFilter(const std::optional<Bytes>& data) {
  if (!data) return std::nullopt;
  const auto elements = tlv::Element::parseSequence(*data);
  if (!elements) return std::nullopt;
  for (const auto& element : *elements) {
    // The first 4F wins. A 4F of length zero gives an empty value, which is not the same as no
    // value: getStatus takes it to match all applets, while setStatus refuses it.
    if (element.tag() == 0x4F) return element.value();
  }
  return std::nullopt;
}

// For a 16-byte AID the entry is 25 bytes long: 18 for the 4F element, 5 for 9F70 and 2 for the
// outer tag and length. The value() calls rely on build succeeding for these tags.
Bytes registryEntry(const SimApplet& applet) {
  const auto aid = tlv::Element::build(0x4F, applet.aid);
  const Bytes lifeCycle{applet.lifeCycle, static_cast<std::uint8_t>(applet.activated ? 0x01 : 0x00)};
  const auto state = tlv::Element::build(0x9F70, lifeCycle);
  return tlv::Element::build(0x61, std::vector<tlv::Element>{aid.value(), state.value()}).value().encoded();
}

}  // namespace

struct SimBand::State {
  enum class Selected { none, isd, crs, applet };

  std::vector<SimApplet> applets;  // in installation order, which is the registry's order
  Bytes cplc = SimBand::defaultCplc();
  // With both sizes at 0, getStatus fills pages with whole entries up to kDefaultPageBytes. A
  // non-zero pageBytes takes precedence over pageEntries.
  std::size_t pageEntries = 0;
  std::size_t pageBytes = 0;
  std::vector<CommandHandler> handlers;
  std::vector<std::function<void()>> resetListeners;

  // Selection, reset by every SELECT by AID and every open.
  Selected selected = Selected::isd;
  // Kept as a value and looked up anew for each command, because a pointer into applets would
  // dangle once an install or a removal moved the elements.
  Bytes selectedAid = isdAid();
  std::optional<std::uint16_t> directory;  // none: the applet's own files
  bool pinVerified = false;
  std::vector<Bytes> statusPages;  // GET STATUS pages not yet given
  bool statusInProgress = false;

  // Faults.
  bool refuseOpen = false;
  std::optional<PlatformError> openError;
  // Transmits left up to and including the one that fails; 0 means that no failure is pending.
  int failCountdown = 0;
  std::optional<PlatformError> transmitError;
  std::vector<std::pair<Bytes, Bytes>> canned;

  std::vector<SimExchange> log;
  int opens = 0;

  // Compares whole AIDs, so the leading part of an AID finds nothing. The pointer holds only until
  // applets next grows or shrinks.
  SimApplet* find(ByteView aid) {
    const auto it = std::find_if(applets.begin(), applets.end(),
                                 [&](const SimApplet& a) { return std::equal(a.aid.begin(), a.aid.end(), aid.begin(), aid.end()); });
    return it == applets.end() ? nullptr : &*it;
  }

  // Every field is set before the listeners run, so a listener that asks the band for
  // selectedAid() sees the new selection. A SELECT by AID that finds nothing comes through here as
  // well, with Selected::none.
  void resetSelection(Selected what, Bytes aid) {
    selected = what;
    selectedAid = std::move(aid);
    directory.reset();
    pinVerified = false;
    statusPages.clear();
    statusInProgress = false;
    // A copy: a listener may add listeners.
    const auto listeners = resetListeners;
    for (const auto& listener : listeners) listener();
  }

  Bytes process(ByteView command);
  Bytes select(const Apdu& apdu);
  Bytes isdCommand(const Apdu& apdu) const;
  Bytes crsCommand(const Apdu& apdu);
  Bytes appletCommand(const Apdu& apdu);
  Bytes getStatus(const Apdu& apdu);
  Bytes setStatus(const Apdu& apdu);
  Bytes verify(SimApplet& applet, const Apdu& apdu);
  Bytes readBinary(const SimApplet& applet, const SimDirectory& dir, const Apdu& apdu) const;
  Bytes readRecord(const SimApplet& applet, const SimDirectory& dir, const Apdu& apdu) const;
  Bytes getBalance(const SimApplet& applet, const SimDirectory& dir, const Apdu& apdu) const;
  [[nodiscard]] bool locked(const SimApplet& applet, bool guarded) const { return applet.pin && guarded && !pinVerified; }
};

Bytes SimBand::State::process(ByteView command) {
  const auto apdu = parseApdu(command);
  if (!apdu) return status(kWrongLength);
  if (apdu->cla != 0x00 && apdu->cla != 0x80) return status(kUnknownCla);
  // SELECT is taken ahead of the switch, so it works whatever is selected and is the way out of
  // Selected::none. Class 80 has passed the check above, so it has to be refused here.
  if (apdu->ins == 0xA4) return apdu->cla == 0x00 ? select(*apdu) : status(kUnknownCla);
  switch (selected) {
    case Selected::isd:
      return isdCommand(*apdu);
    case Selected::crs:
      return crsCommand(*apdu);
    case Selected::applet:
      return appletCommand(*apdu);
    case Selected::none:
      break;
  }
  return status(kUnknownIns);
}

Bytes SimBand::State::select(const Apdu& apdu) {
  if (apdu.p1 == 0x04) {
    if (apdu.p2 != 0x00) return status(kWrongP1P2);
    if (!apdu.data) return status(kWrongLength);
    const Bytes& name = *apdu.data;
    // The two fixed AIDs are tried first, so an installed applet that had one of them would not be
    // selected.
    if (name == isdAid()) {
      resetSelection(Selected::isd, name);
    } else if (name == crsAid()) {
      resetSelection(Selected::crs, name);
    } else if (find(name) != nullptr) {
      resetSelection(Selected::applet, name);
    } else {
      // A failed SELECT by AID gives up the old selection, whereas a failed SELECT by file
      // identifier leaves both the applet and its directory as they were.
      resetSelection(Selected::none, {});
      return status(kNotFound);
    }
    return status(kOk);
  }
  if (apdu.p1 == 0x00) {
    if (apdu.p2 != 0x00) return status(kWrongP1P2);
    if (!apdu.data || apdu.data->size() != 2) return status(kWrongLength);
    // The high byte comes first, so data 10 01 gives 0x1001.
    const std::uint16_t fid = static_cast<std::uint16_t>(((*apdu.data)[0] << 8) | (*apdu.data)[1]);
    const SimApplet* applet = selected == Selected::applet ? find(selectedAid) : nullptr;
    if (applet == nullptr || !applet->directories.contains(fid)) return status(kNotFound);
    // Only the number is kept, and appletCommand looks it up for each read, so changes made to the
    // directory meanwhile are seen. The PIN verification stays in force, as this is not a new
    // selection.
    directory = fid;
    return status(kOk);
  }
  return status(kWrongP1P2);
}

Bytes SimBand::State::isdCommand(const Apdu& apdu) const {
  if (apdu.ins != 0xCA) return status(kUnknownIns);
  if (apdu.data) return status(kWrongLength);
  if (apdu.p1 != 0x9F || apdu.p2 != 0x7F) return status(kDataNotFound);
  // With the default 42 bytes the reply is 9F 7F 2A, the data and 90 00, 47 bytes in all. Le is
  // not compared with that length.
  const auto element = tlv::Element::build(0x9F7F, cplc);
  return withStatus(element.value().encoded(), kOk);
}

Bytes SimBand::State::crsCommand(const Apdu& apdu) {
  // INS is checked before CLA, so an unknown instruction gets 6D 00 in either class, and 6E 00 is
  // left for F2 or F0 sent with class 00.
  if (apdu.ins != 0xF2 && apdu.ins != 0xF0) return status(kUnknownIns);
  if (apdu.cla != 0x80) return status(kUnknownCla);
  return apdu.ins == 0xF2 ? getStatus(apdu) : setStatus(apdu);
}

// P2 02 builds the whole listing, cuts it into statusPages and gives the first page; P2 03 gives
// the next page from that queue. A 03 must still carry a 4F element, but its value has no effect,
// since the pages were cut for the filter of the 02.
Bytes SimBand::State::getStatus(const Apdu& apdu) {
  if (apdu.p1 != 0x40 || (apdu.p2 != 0x02 && apdu.p2 != 0x03)) return status(kWrongP1P2);
  if (!apdu.data) return status(kWrongLength);
  const auto filter = aidFilter(apdu.data);
  if (!filter) return status(kWrongData);

  if (apdu.p2 == 0x02) {
    // The listing is fixed at the first occurrence; later pages give what it held then.
    Bytes listing;
    std::vector<std::size_t> entryEnds;
    for (const auto& applet : applets) {
      if (!filter->empty() && applet.aid != *filter) continue;
      const Bytes entry = registryEntry(applet);
      listing.insert(listing.end(), entry.begin(), entry.end());
      entryEnds.push_back(listing.size());
    }
    // Dropped before the test for an empty listing, so a 02 that matches nothing also ends an
    // older listing, and a 03 after it gets 6A 88.
    statusPages.clear();
    statusInProgress = false;
    if (listing.empty()) return status(kDataNotFound);

    if (pageBytes > 0) {
      // Cuts by bytes with no regard to entries: a listing of 50 bytes with pageBytes 20 gives
      // pages of 20, 20 and 10, and the reader has to join them before parsing.
      for (std::size_t at = 0; at < listing.size(); at += pageBytes) {
        const std::size_t end = std::min(listing.size(), at + pageBytes);
        statusPages.emplace_back(listing.begin() + static_cast<std::ptrdiff_t>(at),
                                 listing.begin() + static_cast<std::ptrdiff_t>(end));
      }
    } else {
      std::size_t start = 0;
      std::size_t count = 0;
      // A page is closed when the next entry would not fit. With 25-byte entries and no sizes set,
      // the eleventh would end at byte 275, past 256, so the first page closes at 250 with ten
      // entries. With pageEntries 2, five entries give pages of 2, 2 and 1. The test on count lets
      // an entry longer than a page stand alone instead of leaving an empty page before it.
      for (std::size_t i = 0; i < entryEnds.size(); ++i) {
        const std::size_t end = entryEnds[i];
        const bool full = pageEntries > 0 ? count == pageEntries : (count > 0 && end - start > kDefaultPageBytes);
        if (full) {
          // A full page holds at least one entry, so i is at least 1 here and the index cannot
          // wrap.
          const std::size_t pageEnd = entryEnds[i - 1];
          statusPages.emplace_back(listing.begin() + static_cast<std::ptrdiff_t>(start),
                                   listing.begin() + static_cast<std::ptrdiff_t>(pageEnd));
          start = pageEnd;
          count = 0;
        }
        ++count;
      }
      // The loop closes a page only before it counts the current entry, so at least that entry is
      // left for this last page.
      statusPages.emplace_back(listing.begin() + static_cast<std::ptrdiff_t>(start), listing.end());
    }
    statusInProgress = true;
  } else if (!statusInProgress || statusPages.empty()) {
    return status(kDataNotFound);
  }

  Bytes page = std::move(statusPages.front());
  statusPages.erase(statusPages.begin());
  const bool more = !statusPages.empty();
  // Three pages go out with 63 10, 63 10 and 90 00; the listing ends with the last one, and a
  // further 03 finds nothing in progress.
  if (!more) statusInProgress = false;
  return withStatus(page, more ? kMore : kOk);
}

Bytes SimBand::State::setStatus(const Apdu& apdu) {
  if (apdu.p1 != 0x01 || apdu.p2 > 0x01) return status(kWrongP1P2);
  if (!apdu.data) return status(kWrongLength);
  const auto aid = aidFilter(apdu.data);
  if (!aid) return status(kWrongData);
  SimApplet* applet = find(*aid);
  // An empty 4F stands for all applets in GET STATUS, but is refused here, so one command changes
  // one applet.
  if (aid->empty() || applet == nullptr) return status(kDataNotFound);
  // Pages of a listing already under way keep the old activation byte, because they were encoded
  // when it began.
  applet->activated = apdu.p2 == 0x01;
  return status(kOk);
}

Bytes SimBand::State::appletCommand(const Apdu& apdu) {
  SimApplet* applet = find(selectedAid);
  if (applet == nullptr) return status(kUnknownIns);  // removed while selected
  // GET BALANCE alone belongs to class 80; the other three instructions need class 00.
  const std::uint8_t wantedCla = apdu.ins == 0x5C ? 0x80 : 0x00;
  switch (apdu.ins) {
    case 0x20:
    case 0xB0:
    case 0xB2:
    case 0x5C:
      if (apdu.cla != wantedCla) return status(kUnknownCla);
      break;
    default:
      return status(kUnknownIns);
  }
  // The PIN belongs to the applet and not to a directory, so VERIFY is handled before the
  // directory is looked up and works even if that directory has been removed.
  if (apdu.ins == 0x20) return verify(*applet, apdu);

  const SimDirectory* dir = &applet->root;
  if (directory) {
    const auto it = applet->directories.find(*directory);
    if (it == applet->directories.end()) return status(kNotFound);  // removed while selected
    dir = &it->second;
  }
  switch (apdu.ins) {
    case 0xB0:
      return readBinary(*applet, *dir, apdu);
    case 0xB2:
      return readRecord(*applet, *dir, apdu);
    default:
      return getBalance(*applet, *dir, apdu);
  }
}

Bytes SimBand::State::verify(SimApplet& applet, const Apdu& apdu) {
  if (apdu.p1 != 0x00 || apdu.p2 != 0x00) return status(kWrongP1P2);
  if (apdu.le) return status(kWrongLength);
  if (!applet.pin) {
    // An applet without a PIN has nothing to check.
    pinVerified = true;
    return status(kOk);
  }
  // Comes before the comparison, so the right PIN no longer helps once the tries are used up.
  // Tries come back only when the applet's data is changed from outside the command path.
  if (applet.pinTriesLeft <= 0) return status(kPinBlocked);
  // The count has only the low four bits. Without the cap, 16 tries would spill over and turn 63
  // C0 into 63 D0.
  const auto triesLeft = [&] { return static_cast<std::uint16_t>(0x63C0 | std::min(applet.pinTriesLeft, 15)); };
  if (!apdu.data) return status(triesLeft());  // the retry counter alone
  if (*apdu.data == *applet.pin) {
    applet.pinTriesLeft = applet.pinTryLimit;
    pinVerified = true;
    return status(kOk);
  }
  // With three tries, wrong PINs get 63 C2, 63 C1 and 63 C0, and the fourth attempt gets 69 83. A
  // wrong PIN also withdraws an earlier successful verification.
  --applet.pinTriesLeft;
  pinVerified = false;
  return status(triesLeft());
}

Bytes SimBand::State::readBinary(const SimApplet& applet, const SimDirectory& dir, const Apdu& apdu) const {
  if (apdu.data || !apdu.le) return status(kWrongLength);
  if ((apdu.p1 & 0x80) == 0) return status(kNoCurrentFile);  // only short file identifiers are spoken
  if ((apdu.p1 & 0x60) != 0) return status(kWrongP1P2);
  // P1 95 gives SFI 0x15, which is 21.
  const std::uint8_t sfi = apdu.p1 & 0x1F;
  const auto it = dir.binaryFiles.find(sfi);
  if (it == dir.binaryFiles.end()) {
    return status(dir.recordFiles.contains(sfi) ? kIncompatibleFile : kNotFound);
  }
  // Checked after the lookup and before the offset: without a VERIFY, an absent file still gets 6A
  // 82, but a bad offset in a guarded file gets 69 82.
  if (locked(applet, applet.pinGuardsBinary)) return status(kSecurityNotSatisfied);
  const Bytes& file = it->second;
  const std::size_t offset = apdu.p2;
  // An offset equal to the size is let through and gives a reply without data. P2 is the whole
  // offset, so no read starts beyond byte 255.
  if (offset > file.size()) return status(kWrongOffset);
  const std::size_t available = file.size() - offset;
  const auto from = file.begin() + static_cast<std::ptrdiff_t>(offset);
  // For a 30-byte file read from offset 10, 20 bytes are available: Le 00 gives them with 90 00,
  // Le 19 (25) gives them with 62 82, and Le 0A gives the first 10 of them with 90 00.
  if (*apdu.le > available) {
    // Le 00 asks for what the file holds (up to 256 bytes); a longer explicit Le gets what is there.
    const bool whole = apdu.le == 256u;
    return withStatus(Bytes(from, file.end()), whole ? kOk : kEndReached);
  }
  return withStatus(Bytes(from, from + static_cast<std::ptrdiff_t>(*apdu.le)), kOk);
}

Bytes SimBand::State::readRecord(const SimApplet& applet, const SimDirectory& dir, const Apdu& apdu) const {
  if (apdu.data || !apdu.le) return status(kWrongLength);
  // The low three bits at 4 say that P1 is a record number. Record 00 would mean the current
  // record, which the band does not track, and refusing it keeps the index p1 - 1 below in range.
  if ((apdu.p2 & 0x07) != 0x04 || apdu.p1 == 0x00) return status(kWrongP1P2);
  // P2 C4 gives SFI 0x18, which is 24.
  const std::uint8_t sfi = apdu.p2 >> 3;
  if (sfi == 0) return status(kNoCurrentFile);
  const auto it = dir.recordFiles.find(sfi);
  if (it == dir.recordFiles.end()) {
    return status(dir.binaryFiles.contains(sfi) ? kIncompatibleFile : kNotFound);
  }
  if (locked(applet, applet.pinGuardsRecords)) return status(kSecurityNotSatisfied);
  const auto& records = it->second;
  if (apdu.p1 > records.size()) return status(kRecordNotFound);
  const Bytes& record = records[apdu.p1 - 1];
  // For a 23-byte record, Le 00 gives all of it, Le 10 gives 16 bytes and Le 20 gets 6C 17. An
  // explicit Le is at most 255, so a record shorter than it has a length that fits the low byte of
  // the 6C answer.
  const std::size_t whole = std::min<std::size_t>(record.size(), 256);
  if (*apdu.le == 256) return withStatus(ByteView(record).first(whole), kOk);
  // ISO 7816-4: a wrong Le is answered 6C with the length that would be right.
  if (*apdu.le > record.size()) return status(static_cast<std::uint16_t>(0x6C00 | whole));
  return withStatus(ByteView(record).first(*apdu.le), kOk);
}

Bytes SimBand::State::getBalance(const SimApplet& applet, const SimDirectory& dir, const Apdu& apdu) const {
  if (apdu.data || !apdu.le || (*apdu.le != 4 && *apdu.le != 256)) return status(kWrongLength);
  // Both P2 values lead to the same answer; P2 is checked but does not choose anything.
  if (apdu.p2 != 0x01 && apdu.p2 != 0x02) return status(kWrongP1P2);
  const auto it = dir.purses.find(apdu.p1);
  if (it == dir.purses.end()) return status(kWrongP1P2);
  if (locked(applet, applet.pinGuardsBalance)) return status(kSecurityNotSatisfied);
  const std::uint32_t v = it->second;
  // Four bytes, highest first: a purse of 1250 (0x04E2) is sent as 00 00 04 E2.
  const Bytes value{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                    static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  return withStatus(value, kOk);
}

// --- SimBand ---------------------------------------------------------------------------------------

SimBand::SimBand() : state_(std::make_unique<State>()) {}
SimBand::~SimBand() = default;

Bytes SimBand::defaultCplc() {
  // Fabricator, IC type, operating system, release date and level, fabrication date, serial number,
  // batch, module and embedding data, pre-personalisation and personalisation records: 42 bytes.
  return hex::literal(
      "4790" "5168" "4791" "9144" "0100" "8282" "12345678" "0102" "4812" "9193" "4812" "9193"
      "0000" "0000" "00000000" "0000" "0000" "00000000");
}

void SimBand::installApplet(SimApplet applet) {
  std::lock_guard lock(mutex_);
  // A replacement keeps the old place in the registry. The selection is not reset, so an applet
  // replaced while selected stays selected, with its PIN verification as it was.
  if (SimApplet* existing = state_->find(applet.aid)) {
    *existing = std::move(applet);
  } else {
    state_->applets.push_back(std::move(applet));
  }
}

bool SimBand::removeApplet(ByteView aid) {
  std::lock_guard lock(mutex_);
  auto& applets = state_->applets;
  const auto it = std::find_if(applets.begin(), applets.end(), [&](const SimApplet& a) {
    return std::equal(a.aid.begin(), a.aid.end(), aid.begin(), aid.end());
  });
  if (it == applets.end()) return false;
  // The selection is left alone: selectedAid() goes on naming a removed applet, and its commands
  // get 6D 00 until the next SELECT by AID.
  applets.erase(it);
  return true;
}

std::optional<SimApplet> SimBand::applet(ByteView aid) const {
  std::lock_guard lock(mutex_);
  if (const SimApplet* found = state_->find(aid)) return *found;
  return std::nullopt;
}

bool SimBand::updateApplet(ByteView aid, const std::function<void(SimApplet&)>& change) {
  std::lock_guard lock(mutex_);
  const SimApplet* found = state_->find(aid);
  if (found == nullptr) return false;
  // Changed on a copy, so that the change may itself install or remove applets.
  SimApplet copy = *found;
  const Bytes originalAid = copy.aid;
  change(copy);
  // Looked up again because change may have installed or removed applets, after which found can no
  // longer be used.
  SimApplet* still = state_->find(originalAid);
  if (still != nullptr && copy.aid == originalAid) {
    *still = std::move(copy);  // in place, keeping its place in the registry
  } else {
    // With a new AID the old entry goes and the copy is installed, at the end of the registry
    // unless that AID is already there, in which case it replaces that applet. An applet that
    // change itself removed is installed again.
    if (still != nullptr) removeApplet(originalAid);
    installApplet(std::move(copy));
  }
  return true;
}

void SimBand::setCplc(Bytes cplc) {
  std::lock_guard lock(mutex_);
  state_->cplc = std::move(cplc);
}

std::optional<Bytes> SimBand::selectedAid() const {
  std::lock_guard lock(mutex_);
  if (state_->selected == State::Selected::none) return std::nullopt;
  return state_->selectedAid;
}

// Takes effect at the next GET STATUS with P2 02; pages already cut stay as they are.
void SimBand::setStatusPageSize(std::size_t entriesPerPage) {
  std::lock_guard lock(mutex_);
  state_->pageEntries = entriesPerPage;
}

void SimBand::setStatusPageBytes(std::size_t bytesPerPage) {
  std::lock_guard lock(mutex_);
  state_->pageBytes = bytesPerPage;
}

void SimBand::addCommandHandler(CommandHandler handler) {
  std::lock_guard lock(mutex_);
  state_->handlers.push_back(std::move(handler));
}

void SimBand::addSelectionResetListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  state_->resetListeners.push_back(std::move(listener));
}

void SimBand::refuseOpen(bool refuse, std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  state_->refuseOpen = refuse;
  state_->openError = std::move(error);
}

void SimBand::failTransmitAt(int n, std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  // A negative n counts as 0 and so cancels a pending failure.
  state_->failCountdown = std::max(n, 0);
  state_->transmitError = std::move(error);
}

void SimBand::cannedReply(Bytes command, Bytes reply) {
  std::lock_guard lock(mutex_);
  for (auto& [cmd, canned] : state_->canned) {
    if (cmd == command) {
      canned = std::move(reply);
      return;
    }
  }
  state_->canned.emplace_back(std::move(command), std::move(reply));
}

// Ends the injected faults only; handlers, listeners, the log and the applets stay.
void SimBand::clearFaults() {
  std::lock_guard lock(mutex_);
  state_->refuseOpen = false;
  state_->openError.reset();
  state_->failCountdown = 0;
  state_->transmitError.reset();
  state_->canned.clear();
}

std::vector<SimExchange> SimBand::log() const {
  std::lock_guard lock(mutex_);
  return state_->log;
}

std::vector<Bytes> SimBand::commands() const {
  std::lock_guard lock(mutex_);
  std::vector<Bytes> out;
  out.reserve(state_->log.size());
  for (const auto& exchange : state_->log) out.push_back(exchange.command);
  return out;
}

int SimBand::opens() const {
  std::lock_guard lock(mutex_);
  return state_->opens;
}

void SimBand::clearLog() {
  std::lock_guard lock(mutex_);
  state_->log.clear();
  state_->opens = 0;
}

bool SimBand::openNFCChannelAndReturnError(std::optional<PlatformError>& error) {
  std::lock_guard lock(mutex_);
  ++state_->opens;
  if (state_->refuseOpen) {
    // The error is copied and not used up, so refused opens keep giving it until refuseOpen or
    // clearFaults changes it. The old selection survives a refused open.
    error = state_->openError;
    return false;
  }
  // A new session starts with the issuer security domain selected, as after a reset.
  state_->resetSelection(State::Selected::isd, isdAid());
  return true;
}

// Closing changes nothing: the selection and the PIN verification last until the next open resets
// them.
bool SimBand::closeNFCChannelAndReturnError(std::optional<PlatformError>&) { return true; }

std::optional<Bytes> SimBand::transmit(ByteView command, std::optional<PlatformError>& error) {
  std::lock_guard lock(mutex_);
  Bytes cmd(command.begin(), command.end());
  // The countdown moves on every transmit, including those a canned reply would answer. With n = 2
  // the first call leaves 1 and goes on, and the second reaches 0 and fails. The failed command is
  // logged but not carried out, so the selection and the applets stay as they were.
  if (state_->failCountdown > 0 && --state_->failCountdown == 0) {
    error = state_->transmitError;
    state_->transmitError.reset();
    state_->log.push_back({std::move(cmd), {}, true});
    return std::nullopt;
  }

  std::optional<Bytes> reply;
  for (const auto& [canned, answer] : state_->canned) {
    if (canned == cmd) {
      reply = answer;
      break;
    }
  }
  if (!reply) {
    // A copy: a handler may add handlers.
    const auto handlers = state_->handlers;
    // Handlers are asked in the order they were added, and the first value ends the search, so
    // later handlers do not see that command.
    for (const auto& handler : handlers) {
      reply = handler(cmd, *this);
      if (reply) break;
    }
  }
  if (!reply) reply = state_->process(cmd);
  // Logged once the answer is known, so a transmit that a handler makes from inside stands in the
  // log before the command that caused it.
  state_->log.push_back({std::move(cmd), *reply, false});
  return reply;
}

}  // namespace queldapay::sim
