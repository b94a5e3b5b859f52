/*
 * Answers card management, personalisation and purse-load commands on behalf of a simulated band.
 * The hook set up by attach() passes each command to handle(), which picks a method by the
 * selected AID and the instruction byte; a method returns response bytes ending in a status word,
 * or no value to leave the command to the band. New applets need INSTALL [for load], the LOAD
 * blocks, INSTALL [for install] and STORE DATA in that order. A purse load needs INITIALIZE FOR
 * LOAD and then CREDIT FOR LOAD, joined by pending_. The object's state is guarded by mutex_.
 */
#include "sim/sim_card_content.h"

#include <algorithm>

#include "queldapay/platform/hex.h"
#include "queldapay/platform/tlv.h"

namespace queldapay::sim {

namespace {

// Built on each call, not kept in a static: the band may still answer a pool worker while static
// destructors run.
Bytes isdAid() { return hex::literal("A000000151000000"); }

// High byte first, as status words travel: 0x6A82 becomes 6A 82.
Bytes sw(std::uint16_t word) { return {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)}; }

Bytes withSw(Bytes data, std::uint16_t word) {
  data.push_back(static_cast<std::uint8_t>(word >> 8));
  data.push_back(static_cast<std::uint8_t>(word));
  return data;
}

Bytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// The caller must pass at least four bytes: storeData checks the value's size first, and
// initializeForLoad passes a four-byte slice.
std::uint32_t readBe32(ByteView b) {
  return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
         (static_cast<std::uint32_t>(b[2]) << 8) | b[3];
}

// The data field of a short command with Lc, or none when the command has none or its length is wrong.
std::optional<Bytes> dataOf(ByteView c) {
  if (c.size() < 6) return std::nullopt;
  const std::size_t lc = c[4];
  // One byte beyond the data is allowed for a trailing Le. With Lc 2, a command of 7 or 8 bytes is
  // accepted and one of 9 is not.
  if (lc == 0 || (c.size() != 5 + lc && c.size() != 6 + lc)) return std::nullopt;
  return Bytes(c.begin() + 5, c.begin() + 5 + static_cast<std::ptrdiff_t>(lc));
}

// Length-value fields one after the other.
class LvReader {
 public:
  // Keeps a reference, so the buffer must outlive the reader.
  explicit LvReader(const Bytes& data) : data_(data) {}
  std::optional<Bytes> next() {
    if (at_ >= data_.size()) return std::nullopt;
    const std::size_t len = data_[at_];
    // A field that runs past the end gives no value and leaves the position alone. In 02 AA BB 03
    // CC the first call returns AA BB; the second would need 7 bytes, finds 5 and fails. A zero
    // length is valid and gives an empty field.
    if (at_ + 1 + len > data_.size()) return std::nullopt;
    Bytes out(data_.begin() + static_cast<std::ptrdiff_t>(at_ + 1),
              data_.begin() + static_cast<std::ptrdiff_t>(at_ + 1 + len));
    at_ += 1 + len;
    return out;
  }
  [[nodiscard]] bool done() const { return at_ == data_.size(); }

 private:
  const Bytes& data_;
  std::size_t at_ = 0;
};

// The AID of a "4F len AID" data field.
std::optional<Bytes> aidElement(const Bytes& data) {
  const auto element = tlv::Element::parse(data);
  if (!element || element->tag() != 0x4F || element->value().empty()) return std::nullopt;
  return element->value();
}

// The applet's purse: the first of its own files, else the first in its directories.
std::pair<SimDirectory*, std::uint8_t> purseOf(SimApplet& applet) {
  // The returned pointer leads into the applet passed in, so it is good only while that object
  // lives. A null pointer means the applet has no purse.
  if (!applet.root.purses.empty()) return {&applet.root, applet.root.purses.begin()->first};
  for (auto& [fid, dir] : applet.directories) {
    if (!dir.purses.empty()) return {&dir, dir.purses.begin()->first};
  }
  return {nullptr, 0};
}

}  // namespace

std::shared_ptr<SimCardContent> SimCardContent::attach(SimBand& band) {
  // The constructor is private, which rules out std::make_shared.
  std::shared_ptr<SimCardContent> content(new SimCardContent());
  // The handler shares ownership, so the object lives as long as the band keeps the handler, even
  // if the caller drops the returned pointer.
  band.addCommandHandler([content](ByteView command, SimBand& b) { return content->handle(command, b); });
  band.addSelectionResetListener([content] { content->endLoad(); });
  return content;
}

// Takes mutex_, which is not recursive, so it must not be called from the methods that handle()
// runs with the lock held.
void SimCardContent::endLoad() {
  std::lock_guard lock(mutex_);
  pending_.reset();
}

std::vector<Bytes> SimCardContent::loadFiles() const {
  std::lock_guard lock(mutex_);
  return loadFiles_;
}

Bytes SimCardContent::loadFileAid(ByteView appletAid) {
  // Cutting to 14 bytes leaves room for the two added ones within the 16 that install() accepts: a
  // 16-byte applet AID gives 16 bytes, a 7-byte one gives 9. AIDs that agree in their first 14
  // bytes and are at least that long share a load file AID.
  Bytes aid(appletAid.begin(), appletAid.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(appletAid.size(), 14)));
  aid.push_back(0x4C);
  aid.push_back(0x46);
  return aid;
}

Bytes SimCardContent::loadFileData(ByteView appletAid) {
  // Code long enough to need more than one LOAD block.
  Bytes code;
  // The AID must not be empty, as its size is the divisor. Each byte depends only on the AID and
  // the index, so the result is repeatable: with a 7-byte AID, byte 258 is AID byte 6 XOR 02, the
  // low byte of 258.
  for (int i = 0; i < 300; ++i) code.push_back(static_cast<std::uint8_t>(appletAid[static_cast<std::size_t>(i) % appletAid.size()] ^ i));
  return tlv::Element::build(0xC4, code).value().encoded();
}

// A plain XOR of random, amount and sequence number, needing at least four random bytes. Random 11
// 22 33 44, sequence 1 and amount 100 (00 00 00 64) give 11 23 69 7A.
Bytes SimCardContent::mac2(ByteView random, std::uint16_t sequence, std::uint32_t amount) {
  const Bytes a = be32(amount);
  Bytes mac(4);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t seq = i == 0 ? static_cast<std::uint8_t>(sequence >> 8) : i == 1 ? static_cast<std::uint8_t>(sequence) : 0x5A;
    mac[i] = static_cast<std::uint8_t>(random[i] ^ a[i] ^ seq);
  }
  return mac;
}

std::optional<Bytes> SimCardContent::handle(ByteView c, SimBand& band) {
  if (c.size() < 4) return std::nullopt;
  const std::uint8_t cla = c[0], ins = c[1];
  // Handled before the lock is taken, because selectByName calls endLoad, which locks mutex_
  // itself.
  if (cla == 0x00 && ins == 0xA4 && c[2] == 0x04) return selectByName(c, band);
  if (cla != 0x80) return std::nullopt;
  const auto selected = band.selectedAid();
  if (!selected) return std::nullopt;
  const Command command{c[2], c[3], dataOf(c), *selected};
  // Held for the whole command, so its checks and its changes to the load state act as one step.
  std::lock_guard lock(mutex_);

  if (*selected == isdAid()) {
    switch (ins) {
      case 0xF2: return getStatus(command);
      case 0xE6: return install(command, band);
      case 0xE8: return load(command);
      case 0xF0: return setStatus(command, band);
      case 0xE4: return remove(command, band);
      default: return std::nullopt;
    }
  }
  const auto applet = band.applet(*selected);
  if (!applet) return std::nullopt;
  switch (ins) {
    case 0xE2: return storeData(command, *applet, band);
    case 0x50: return initializeForLoad(command, *applet);
    case 0x52: return creditForLoad(command, band);
    default: return std::nullopt;
  }
}

std::optional<Bytes> SimCardContent::selectByName(ByteView c, SimBand& band) {
  // A locked applet cannot be selected.
  const auto name = dataOf(c);
  if (!name) return std::nullopt;
  const auto applet = band.applet(*name);
  // An unknown or unlocked applet is left to the band. Only the top bit counts: life cycle 87 is
  // refused here, 07 is not.
  if (!applet || (applet->lifeCycle & 0x80) == 0) return std::nullopt;
  // Answered here, so the band does not reset its selection; the load ends all the same.
  endLoad();
  return sw(0x6A82);
}

std::optional<Bytes> SimCardContent::getStatus(const Command& c) const {
  if (c.p1 != 0x20) return std::nullopt;
  if (loadFiles_.empty()) return sw(0x6A88);
  Bytes out;
  for (const auto& lf : loadFiles_) {
    const Bytes e = tlv::Element::build(0x4F, lf).value().encoded();
    out.insert(out.end(), e.begin(), e.end());
  }
  return withSw(std::move(out), 0x9000);
}

std::optional<Bytes> SimCardContent::install(const Command& c, SimBand& band) {
  if (!c.data) return sw(0x6700);
  LvReader lv(*c.data);
  const auto lf = lv.next();
  if (!lf || lf->size() < 5 || lf->size() > 16) return sw(0x6A80);
  if (c.p1 == 0x02) return installForLoad(*lf);
  if (c.p1 != 0x0C && c.p1 != 0x04) return sw(0x6A86);
  const auto module = lv.next();
  // Reading the module field moves the reader on to the applet AID that follows it.
  const auto app = lv.next();
  if (!module || !app || app->size() < 5 || app->size() > 16) return sw(0x6A80);
  return installForInstall(*lf, *app, band);
}

Bytes SimCardContent::installForLoad(const Bytes& lf) {
  // A load file already on the card must be deleted before it can be loaded again.
  if (std::find(loadFiles_.begin(), loadFiles_.end(), lf) != loadFiles_.end()) return sw(0x6985);
  // Starting over discards the blocks of an earlier load that was never finished.
  loading_ = lf;
  loadData_.clear();
  nextBlock_ = 0;
  return sw(0x9000);
}

Bytes SimCardContent::installForInstall(const Bytes& lf, const Bytes& app, SimBand& band) {
  if (std::find(loadFiles_.begin(), loadFiles_.end(), lf) == loadFiles_.end()) return sw(0x6A88);
  if (band.applet(app)) return sw(0x6985);
  SimApplet applet;
  applet.aid = app;
  applet.lifeCycle = 0x03;  // installed; selectable once personalised
  band.installApplet(std::move(applet));
  // Remembered so that remove() can refuse to delete a load file while an applet installed from it
  // remains.
  instances_[app] = lf;
  return sw(0x9000);
}

std::optional<Bytes> SimCardContent::load(const Command& c) {
  if (!loading_) return sw(0x6985);
  if (!c.data) return sw(0x6700);
  // Blocks must arrive in order from 0. A wrong number drops the load, so the sender has to begin
  // again with INSTALL [for load]. The counter is an int and P2 a byte, so after block 255 no
  // further block can match.
  if (c.p2 != nextBlock_) {
    loading_.reset();
    return sw(0x6A86);
  }
  loadData_.insert(loadData_.end(), c.data->begin(), c.data->end());
  ++nextBlock_;
  if ((c.p1 & 0x80) == 0) return sw(0x9000);
  // Parsed only after the last block, since the element spans blocks. The load is over whatever
  // the result, but only a valid C4 element adds the file to loadFiles_.
  const auto code = tlv::Element::parse(loadData_);
  const Bytes lf = *loading_;
  loading_.reset();
  if (!code || code->tag() != 0xC4) return sw(0x6A80);
  loadFiles_.push_back(lf);
  return sw(0x9000);
}

std::optional<Bytes> SimCardContent::setStatus(const Command& c, SimBand& band) {
  if (c.p1 != 0x40) return std::nullopt;
  if (!c.data) return sw(0x6700);
  const auto aid = aidElement(*c.data);
  if (!aid) return sw(0x6A80);
  const std::uint8_t p2 = c.p2;
  const bool found = band.updateApplet(*aid, [p2](SimApplet& applet) {
    if (p2 == 0x80) {
      // Locking sets just the top bit, so unlocking restores the earlier state: 07 becomes 87 and
      // then 07 again. Other P2 values replace the whole state.
      applet.lifeCycle = static_cast<std::uint8_t>(applet.lifeCycle | 0x80);
    } else if (p2 == 0x00) {
      applet.lifeCycle = static_cast<std::uint8_t>(applet.lifeCycle & 0x7F);
    } else {
      applet.lifeCycle = p2;
    }
  });
  return sw(found ? 0x9000 : 0x6A88);
}

std::optional<Bytes> SimCardContent::remove(const Command& c, SimBand& band) {
  if (!c.data) return sw(0x6700);
  const auto aid = aidElement(*c.data);
  if (!aid) return sw(0x6A80);
  // The AID is tried as an applet first and as a load file only if no applet was removed.
  if (band.removeApplet(*aid)) {
    instances_.erase(*aid);
    return sw(0x9000);
  }
  const auto lf = std::find(loadFiles_.begin(), loadFiles_.end(), *aid);
  if (lf == loadFiles_.end()) return sw(0x6A88);
  for (const auto& [app, from] : instances_) {
    if (from == *aid) return sw(0x6985);
  }
  loadFiles_.erase(lf);
  return sw(0x9000);
}

std::optional<Bytes> SimCardContent::storeData(const Command& c, const SimApplet& applet, SimBand& band) {
  // Personalisation is open only in the state installForInstall sets; once SET STATUS has moved
  // the applet on, it is refused.
  if (applet.lifeCycle != 0x03) return sw(0x6985);
  if (!c.data || c.data->size() < 5) return sw(0x6700);
  const Bytes& data = *c.data;
  const std::uint16_t fid = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
  const std::uint8_t kind = data[2], id = data[3], len = data[4];
  // The length byte must account for the rest exactly: 10 01 01 15 02 AA BB is 5 + 2 bytes and
  // writes AA BB to binary file 15 under FID 1001. The checks all come before updateApplet, so a
  // refused command changes nothing.
  if (data.size() != 5u + len) return sw(0x6A80);
  const Bytes value(data.begin() + 5, data.end());
  if (kind == 0x02 && value.size() != 4) return sw(0x6A80);
  if (kind < 0x01 || kind > 0x04) return sw(0x6A80);
  band.updateApplet(c.selected, [&](SimApplet& a) {
    // The PIN belongs to the applet as a whole, so it is stored before the FID is used to choose a
    // directory.
    if (kind == 0x04) {
      a.pin = value;
      return;
    }
    SimDirectory& dir = fid == 0 ? a.root : a.directories[fid];
    if (kind == 0x01) dir.binaryFiles[id] = value;
    if (kind == 0x02) dir.purses[id] = readBe32(value);
    if (kind == 0x03) {
      auto& records = dir.recordFiles[id];
      if (!value.empty()) records.push_back(value);
    }
  });
  return sw(0x9000);
}

std::optional<Bytes> SimCardContent::initializeForLoad(const Command& c, const SimApplet& applet) {
  if (c.p1 != 0x00 || c.p2 != 0x02) return sw(0x6A86);
  if (!c.data || c.data->size() != 11) return sw(0x6700);
  const std::uint32_t amount = readBe32(ByteView(*c.data).subspan(1, 4));
  // purseOf needs an applet it may modify; working on a copy leaves the card's balance untouched
  // until CREDIT FOR LOAD.
  SimApplet copy = applet;
  const auto [dir, key] = purseOf(copy);
  if (dir == nullptr) return sw(0x6985);
  const std::uint32_t balance = dir->purses[key];
  // Written as a subtraction because balance + amount could wrap. With balance FFFFFFF0, an amount
  // of 0F is accepted and reaches FFFFFFFF, while 10 is refused.
  if (amount == 0 || balance > UINT32_MAX - amount) return sw(0x6A80);
  randomCounter_ = randomCounter_ * 1103515245u + 12345u;
  // The sequence number is not advanced here, so a load that is abandoned leaves it free for the
  // next one.
  Pending p{c.selected, amount, be32(randomCounter_), sequence_};
  Bytes out = be32(balance);
  out.push_back(static_cast<std::uint8_t>(sequence_ >> 8));
  out.push_back(static_cast<std::uint8_t>(sequence_));
  out.push_back(0x01);  // key version
  out.push_back(0x00);  // algorithm
  out.insert(out.end(), p.random.begin(), p.random.end());
  // The inverted sequence number makes MAC1 differ from the MAC2 expected later, so sending MAC1
  // back does not complete the load.
  const Bytes mac1 = mac2(p.random, static_cast<std::uint16_t>(~sequence_), amount);
  out.insert(out.end(), mac1.begin(), mac1.end());
  pending_ = std::move(p);
  return withSw(std::move(out), 0x9000);
}

std::optional<Bytes> SimCardContent::creditForLoad(const Command& c, SimBand& band) {
  if (c.p1 != 0x00 || c.p2 != 0x00) return sw(0x6A86);
  if (!c.data || c.data->size() != 11) return sw(0x6700);
  if (!pending_ || pending_->aid != c.selected) return sw(0x6985);
  const Pending p = *pending_;
  // Cleared before the MAC check, so a wrong MAC2 also uses up the load and a retry needs a new
  // INITIALIZE FOR LOAD. A wrong P1, P2 or length returns earlier and keeps it.
  pending_.reset();
  // MAC2 is the last four bytes, after four of date and three of time.
  if (Bytes(c.data->begin() + 7, c.data->end()) != mac2(p.random, p.sequence, p.amount)) return sw(0x9302);
  band.updateApplet(c.selected, [&](SimApplet& a) {
    const auto [dir, key] = purseOf(a);
    if (dir != nullptr) dir->purses[key] += p.amount;
  });
  ++sequence_;
  // Uses the saved sequence number, as sequence_ has already moved on. Inverting the amount flips
  // every bit of MAC2: 11 23 69 7A gives a TAC of EE DC 96 85.
  return withSw(mac2(p.random, p.sequence, ~p.amount), 0x9000);
}

}  // namespace queldapay::sim
