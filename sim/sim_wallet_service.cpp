/*
 * Plays the wallet backend: fee, order and refund requests get stored answers, while card scripts
 * are built step by step. wallet_APDUWithProtocol() opens a session with a plan of stages; each
 * wallet_APDUWithResult() then brings the card's replies, from which the next step is built, until
 * a step named EOF ends the session. Both go through playScript(), where answers queued by a test
 * come first. Answers, templates, sessions and the recorded uploads are shared under walletMutex_,
 * while the core keeps the log and delivers the answers.
 */
#include "sim/sim_wallet_service.h"

#include <algorithm>
#include <chrono>

#include "queldapay/halcycloud/halcy_operation_param.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_city.h"
#include "queldapay/tamsacloud/tamsa_operation_param.h"
#include "sim/applets/hefei_applet.h"
#include "sim/sim_card_content.h"

namespace queldapay::sim {

namespace {

// Gives a date as decimal microseconds since the epoch of its clock, so the log can hold it as
// text: one second after the epoch becomes "1000000".
std::string micros(PayDate date) {
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count());
}

// Copies every value out of the request, so the records kept for tests do not depend on the
// caller's object. A null request gives a snapshot with its default values.
SimWalletService::RequestSnapshot snapshot(const QLServiceAPIWalletOrderRequestAPDUProtocol* request) {
  SimWalletService::RequestSnapshot s;
  if (request == nullptr) return s;
  s.aid = request->api_walletOrderRequestAPDUAid();
  s.balance = request->api_walletOrderRequestAPDUBalance();
  s.cityID = request->api_walletOrderRequestAPDUCityID();
  s.cardNumber = request->api_walletOrderRequestAPDUCardNumber();
  s.tamsaCityID = request->api_walletOrderRequestAPDUTamsaCityID();
  s.extraInfo = request->api_walletOrderRequestAPDUExtraInfo();
  s.fetchMode = request->api_walletOrderRequestAPDUFetchMode();
  s.orderToken = request->api_walletOrderRequestAPDUOrderToken();
  s.orderID = request->api_walletOrderRequestAPDUOrderID();
  s.type = static_cast<std::uint64_t>(request->api_walletOrderRequestAPDUType());
  // The concrete class of the request tells which backend it is meant for. openSession() and
  // planOf() depend on this mark; a request of neither class keeps the default.
  if (dynamic_cast<const TamsaOperationParam*>(request) != nullptr) s.cloud = "tamsa";
  if (dynamic_cast<const HalcyOperationParam*>(request) != nullptr) s.cloud = "halcy";
  return s;
}

std::map<std::string, std::string> requestArgs(const SimWalletService::RequestSnapshot& s) {
  return {{"aid", s.aid},
          {"balance", s.balance},
          {"cityID", s.cityID},
          {"cardNumber", s.cardNumber},
          {"tamsaCityID", s.tamsaCityID},
          {"extraInfo", s.extraInfo},
          {"fetchMode", s.fetchMode},
          {"orderToken", s.orderToken},
          {"orderID", s.orderID},
          {"type", std::to_string(s.type)},
          {"cloud", s.cloud}};
}

}  // namespace

// Sets up answers that fit together: the order, its signed data and the order detail share the ID
// order-0001, and the signed data and the detail share the amount 3900. Change them together.
SimWalletService::SimWalletService() {
  auto fee = std::make_shared<SimOrderFee>();
  fee->feeID = "fee-1";
  fee->openCard = 2000;
  fee->discountedOpenCard = 1000;
  fee->recharges = 1000;
  fee->discountedRecharges = 1000;
  feeAnswer_.fees = std::vector<std::shared_ptr<QLServiceAPIWalletOrderFeeProtocol>>{fee};

  auto order = std::make_shared<SimOrder>();
  order->orderID = "order-0001";
  // Counted from the construction of the service, not from the order request, so a service that
  // lives longer than 30 minutes hands out an expired order.
  order->expire = localdate::now() + std::chrono::minutes(30);
  order->signedData = R"({"orderId":"order-0001","amount":"3900","returnUrl":"https://app.example/paid"})";
  order->payUrl = "cashier";
  orderAnswer_.order = order;

  // An empty list, which says that there are no orders; an absent one would say that the answer
  // has no list.
  orderListAnswer_.orders = std::vector<std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol>>{};

  auto detail = std::make_shared<SimOrderDetail>();
  detail->detailID = "order-0001";
  detail->type = 1;
  detail->status = 1001;
  detail->amount = 3900;
  detail->time = localdate::now();
  detail->cityID = PayCity::hefei().info().code;
  orderDetailAnswer_.detail = detail;

  SimApplet hefei = hefeiApplet();
  // The key is a copy of its own. Moving hefei.aid into the key would leave the stored applet
  // without the AID that the stages below read from it.
  Bytes aid = hefei.aid;
  templates_[std::move(aid)] = std::move(hefei);
}

void SimWalletService::setOrderFeeAnswer(FeeAnswer answer) {
  std::lock_guard lock(walletMutex_);
  feeAnswer_ = std::move(answer);
}
void SimWalletService::setOrderAnswer(OrderAnswer answer) {
  std::lock_guard lock(walletMutex_);
  orderAnswer_ = std::move(answer);
}
void SimWalletService::setOrderListAnswer(OrderListAnswer answer) {
  std::lock_guard lock(walletMutex_);
  orderListAnswer_ = std::move(answer);
}
void SimWalletService::setOrderDetailAnswer(OrderDetailAnswer answer) {
  std::lock_guard lock(walletMutex_);
  orderDetailAnswer_ = std::move(answer);
}
void SimWalletService::setRefundAnswer(WalletReply answer) {
  std::lock_guard lock(walletMutex_);
  refundAnswer_ = std::move(answer);
}

std::shared_ptr<QLServiceRequest> SimWalletService::wallet_orderFeeWithCityID(const std::string& cityID,
                                                                              std::int64_t orderType,
                                                                              const std::string& tamsaCardName,
                                                                              OrderFeeCompletion completion) {
  auto request = record("wallet_orderFeeWithCityID",
                        {{"cityID", cityID}, {"orderType", std::to_string(orderType)}, {"tamsaCardName", tamsaCardName}});
  // Taken before delivery, so a setter called while the answer is still held back changes only
  // later requests.
  const FeeAnswer a = lockedCopy(feeAnswer_);
  deliver("wallet_orderFeeWithCityID",
          [completion = std::move(completion), a] { completion(a.reply.code, a.reply.msg, a.fees); });
  return request;
}

std::shared_ptr<QLServiceRequest> SimWalletService::wallet_orderWithCityID(const std::string& cityID,
                                                                           const std::string& feeID,
                                                                           std::int64_t orderType,
                                                                           std::int64_t paymentChannel,
                                                                           std::int64_t paymentAmount,
                                                                           OrderCompletion completion) {
  auto request = record("wallet_orderWithCityID", {{"cityID", cityID},
                                                   {"feeID", feeID},
                                                   {"orderType", std::to_string(orderType)},
                                                   {"paymentChannel", std::to_string(paymentChannel)},
                                                   {"paymentAmount", std::to_string(paymentAmount)}});
  const OrderAnswer a = lockedCopy(orderAnswer_);
  deliver("wallet_orderWithCityID",
          [completion = std::move(completion), a] { completion(a.reply.code, a.reply.msg, a.order); });
  return request;
}

std::shared_ptr<QLServiceRequest> SimWalletService::wallet_orderListWithCityID(
    const std::string& cityID, const std::string& tamsaCardName, PayDate startDate, PayDate endDate,
    std::int64_t count, std::int64_t orderCategory, OrderListCompletion completion) {
  // The filters only go into the log; the stored list is returned whole, whatever dates, count or
  // category were asked for.
  auto request = record("wallet_orderListWithCityID", {{"cityID", cityID},
                                                       {"tamsaCardName", tamsaCardName},
                                                       {"startDate", micros(startDate)},
                                                       {"endDate", micros(endDate)},
                                                       {"count", std::to_string(count)},
                                                       {"orderCategory", std::to_string(orderCategory)}});
  const OrderListAnswer a = lockedCopy(orderListAnswer_);
  deliver("wallet_orderListWithCityID",
          [completion = std::move(completion), a] { completion(a.reply.code, a.reply.msg, a.orders); });
  return request;
}

std::shared_ptr<QLServiceRequest> SimWalletService::wallet_orderDetailWithOrderID(const std::string& orderID,
                                                                                  OrderDetailCompletion completion) {
  auto request = record("wallet_orderDetailWithOrderID", {{"orderID", orderID}});
  const OrderDetailAnswer a = lockedCopy(orderDetailAnswer_);
  deliver("wallet_orderDetailWithOrderID",
          [completion = std::move(completion), a] { completion(a.reply.code, a.reply.msg, a.detail); });
  return request;
}

std::shared_ptr<QLServiceRequest> SimWalletService::wallet_refundWithOrderID(const std::string& orderID,
                                                                             RefundCompletion completion) {
  auto request = record("wallet_refundWithOrderID", {{"orderID", orderID}});
  const WalletReply a = lockedCopy(refundAnswer_);
  deliver("wallet_refundWithOrderID", [completion = std::move(completion), a] { completion(a.code, a.msg); });
  return request;
}

// --- card scripts ------------------------------------------------------------------------------------

void SimWalletService::queueScriptAnswers(std::vector<ScriptAnswer> answers) {
  std::lock_guard lock(walletMutex_);
  // Added behind those still waiting. playScript() uses up one per script request, in this order.
  for (auto& a : answers) queued_.push_back(std::move(a));
}

void SimWalletService::setTopUpAmount(std::uint32_t amount) {
  std::lock_guard lock(walletMutex_);
  // Read when a session opens, so a script already under way keeps the amount it started with.
  topUpAmount_ = amount;
}

void SimWalletService::setFailedStepReply(std::optional<WalletReply> reply) {
  std::lock_guard lock(walletMutex_);
  // With no reply set, a step reported as failed does not stop the script: the plan goes on with
  // its next stage.
  failedStepReply_ = std::move(reply);
}

std::vector<SimWalletService::RequestSnapshot> SimWalletService::scriptRequests() const {
  std::lock_guard lock(walletMutex_);
  return scriptRequests_;
}

std::vector<SimWalletService::Upload> SimWalletService::uploads() const {
  std::lock_guard lock(walletMutex_);
  return uploads_;
}

std::shared_ptr<QLServiceRequest> SimWalletService::wallet_APDUWithProtocol(
    std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> request, APDUCompletion completion) {
  const RequestSnapshot s = snapshot(request.get());
  auto handle = record("wallet_APDUWithProtocol", requestArgs(s));
  {
    std::lock_guard lock(walletMutex_);
    // The block ends the lock here, before playScript() takes the same mutex.
    scriptRequests_.push_back(s);
  }
  // The script advances before delivery, so the session is open even when the delivery mode drops
  // the answer.
  const ScriptAnswer a = playScript(s, std::nullopt);
  deliver("wallet_APDUWithProtocol",
          [completion = std::move(completion), a] { completion(a.reply.code, a.reply.msg, a.step); });
  return handle;
}

std::shared_ptr<QLServiceRequest> SimWalletService::wallet_APDUWithResult(
    std::shared_ptr<QLServiceAPIWalletOrderAPDUProtocol> result,
    std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> apdu, bool resultSucess, APDUCompletion completion) {
  // The upload is copied field by field, because both the later stages and uploads() read it. A
  // null result leaves the session absent, which playScript() answers as an unknown session unless
  // an answer is queued.
  Upload up;
  up.success = resultSucess;
  up.request = snapshot(apdu.get());
  if (result) {
    up.session = result->api_walletOrderAPDUSession();
    up.nextStep = result->api_walletOrderAPDUNextStep();
    if (const auto commands = result->api_walletOrderAPDUCommands()) {
      // Makes the list present even when it has no entries, so an empty list stays different from
      // an absent one.
      up.commands.emplace();
      for (const auto& c : *commands) {
        SimAPDUCommand copy;
        // A null entry still becomes an empty command, which keeps the count and the positions as
        // they were uploaded.
        if (c) {
          copy.index = c->api_walletOrderAPDUIndex();
          copy.command = c->api_walletOrderAPDUCommand();
          copy.checkCode = c->api_walletOrderAPDUCheckCode();
          copy.result = c->api_walletOrderAPDUResult();
        }
        up.commands->push_back(std::move(copy));
      }
    }
  }
  auto args = requestArgs(up.request);
  // The log shows an absent session and an empty one alike, as ""; the Upload keeps the
  // difference. For the results, "absent" and "0" stay apart in the log too.
  args["session"] = up.session.value_or("");
  args["nextStep"] = up.nextStep.value_or("");
  args["resultSucess"] = resultSucess ? "true" : "false";
  args["results"] = up.commands ? std::to_string(up.commands->size()) : "absent";
  auto handle = record("wallet_APDUWithResult", std::move(args));
  {
    std::lock_guard lock(walletMutex_);
    uploads_.push_back(up);
  }
  const ScriptAnswer a = playScript(up.request, up);
  deliver("wallet_APDUWithResult",
          [completion = std::move(completion), a] { completion(a.reply.code, a.reply.msg, a.step); });
  return handle;
}

// --- the card-issuing server ----------------------------------------------------------------------

namespace {

// The units a plan is made of. A stage gives at most one step, and a stage without commands gives
// none.
enum class Stage { queryLoadFiles, loadIfMissing, loadAndInstall, personalise, initLoad, credit, lock, unlock, remove };

// Anchored at the end, so response data may come before the status word 9000, which means success.
const char* const kPass = "9000$";

// Builds a command with a one-byte length, so data must not exceed 255 bytes; no expected-length
// byte is added. Five bytes of data after 00 A4 04 00 give 00 A4 04 00 05 and then the data.
Bytes command(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, ByteView data) {
  Bytes out{cla, ins, p1, p2, static_cast<std::uint8_t>(data.size())};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Puts a one-byte length before the value: C9 00 becomes 02 C9 00, and an empty value becomes 00.
// Values above 255 bytes do not fit.
Bytes lv(ByteView value) {
  Bytes out{static_cast<std::uint8_t>(value.size())};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Wraps an AID as tag 4F, length, value; a five-byte AID gives 4F 05 and the five bytes.
Bytes aidElement(ByteView aid) { return cat({{0x4F}, lv(aid)}); }

// Selects the issuer security domain by its GlobalPlatform AID. The load, install, status and
// delete commands below are sent with it selected.
Bytes selectIsd() { return hex::literal("00A4040008A000000151000000"); }
Bytes selectAid(ByteView aid) { return command(0x00, 0xA4, 0x04, 0x00, aid); }

// The response of the uploaded command whose hex begins with `prefix`. Results are read as the
// backend reads them: upper-case hex only, so a result in lower case counts as no response.
std::optional<Bytes> uploadedResponse(const std::optional<SimWalletService::Upload>& upload, const std::string& prefix) {
  if (!upload || !upload->commands) return std::nullopt;
  for (const auto& c : *upload->commands) {
    // An entry without a result is skipped, but the first entry that has the prefix and a result
    // decides, even if that result is then refused.
    if (!c.command || c.command->rfind(prefix, 0) != 0 || !c.result) continue;
    // "6F9000" is decoded, while "6f9000" counts as no response. Digits alone, such as "9000",
    // pass.
    const bool upperCase = std::none_of(c.result->begin(), c.result->end(), [](char ch) { return ch >= 'a' && ch <= 'f'; });
    return upperCase ? hex::decode(*c.result) : std::nullopt;
  }
  return std::nullopt;
}

// Turns the requested action into its stages, in playing order. Order matters: a stage sees only
// the latest upload, so loadAndInstall has to follow queryLoadFiles directly, and credit has to
// follow initLoad.
std::vector<Stage> planOf(QLServiceWalletInstructionType action, bool tamsa) {
  using T = QLServiceWalletInstructionType;
  switch (action) {
    case T::loadCap:
      return {Stage::queryLoadFiles, Stage::loadIfMissing};
    case T::issueCard:
      return {Stage::queryLoadFiles, Stage::loadAndInstall, Stage::personalise};
    case T::recharge:
      return {Stage::initLoad, Stage::credit};
    case T::issueReCharge:
      return {Stage::queryLoadFiles, Stage::loadAndInstall, Stage::personalise, Stage::initLoad, Stage::credit};
    // The two backends read the two lock actions the opposite way round.
    case T::lockCardA:
      return {tamsa ? Stage::unlock : Stage::lock};
    case T::lockCardB:
      return {tamsa ? Stage::lock : Stage::unlock};
    case T::deleteCard:
      return {Stage::remove};
  }
  // Reached when the number in the request is none of the named actions. The empty plan makes the
  // script end at once with EOF.
  return {};
}

// The commands of one step, each with the pattern its reply must match.
class StepCommands {
 public:
  // Keeps commands_ and checks_ the same length, since step() pairs them by index. Only the
  // pointer to the pattern is stored, so it must outlive this object, as a string literal does.
  void add(Bytes command, const char* check = kPass) {
    commands_.push_back(std::move(command));
    checks_.push_back(check);
  }
  [[nodiscard]] bool empty() const { return commands_.empty(); }

  [[nodiscard]] std::shared_ptr<SimAPDUStep> step(const std::string& session, std::string nextStep) const {
    auto step = std::make_shared<SimAPDUStep>();
    step->session = session;
    step->nextStep = std::move(nextStep);
    step->commands.emplace();
    for (std::size_t i = 0; i < commands_.size(); ++i) {
      auto c = std::make_shared<SimAPDUCommand>();
      // Counted from 1, so commands_[0] is sent with index "1". The result stays absent for the
      // client to fill in.
      c->index = std::to_string(i + 1);
      c->command = hex::encodeUpper(commands_[i]);
      c->checkCode = checks_[i];
      step->commands->push_back(std::move(c));
    }
    return step;
  }

 private:
  std::vector<Bytes> commands_;
  std::vector<const char*> checks_;
};

// What a stage builds its commands from: the card being issued and what the card answered so far.
struct StageInput {
  // References, not copies: this object must not outlive the session and the upload it was made
  // from.
  const SimApplet& card;
  std::uint32_t amount;
  const std::optional<SimWalletService::Upload>& uploaded;
};

// Whether the load file listing the card uploaded names the card's load file.
bool loaded(const StageInput& in) {
  const auto listing = uploadedResponse(in.uploaded, "80F22000");
  // No usable listing counts as not loaded, so the load file is then sent.
  if (!listing) return false;
  // Searching for the whole element, tag and length included, avoids a false match on a longer AID
  // that starts with the same bytes: 4F 05 and 4F 06 already differ.
  const Bytes element = aidElement(SimCardContent::loadFileAid(in.card.aid));
  return std::search(listing->begin(), listing->end(), element.begin(), element.end()) != listing->end();
}

void addLoad(const StageInput& in, StepCommands& out) {
  out.add(selectIsd());
  // INSTALL for load announces the load file before its blocks. The four zero bytes are the
  // lengths of the fields left empty: security domain, hash, parameters and token.
  out.add(command(0x80, 0xE6, 0x02, 0x00, cat({lv(SimCardContent::loadFileAid(in.card.aid)), {0x00, 0x00, 0x00, 0x00}})));
  const Bytes code = SimCardContent::loadFileData(in.card.aid);
  // Must stay at 255 or below to fit the one-byte length in command().
  constexpr std::size_t kBlock = 200;
  // Sends the code in numbered blocks, with P1 0x80 marking the last one. 450 bytes give blocks 0,
  // 1 and 2 of 200, 200 and 50 bytes; exactly 400 bytes give two, the second marked last. The
  // block number is one byte, so it would wrap after 256 blocks.
  for (std::size_t at = 0, n = 0; at < code.size(); at += kBlock, ++n) {
    const std::size_t end = std::min(code.size(), at + kBlock);
    const bool last = end == code.size();
    out.add(command(0x80, 0xE8, last ? 0x80 : 0x00, static_cast<std::uint8_t>(n), ByteView(code).subspan(at, end - at)));
  }
}

void queryLoadFiles(const StageInput&, StepCommands& out) {
  out.add(selectIsd());
  // GET STATUS for load files. 6a88 means that nothing was found, which is a normal answer from a
  // card without load files, so the pattern accepts it too. loaded() later finds this command by
  // its first four bytes.
  out.add(hex::literal("80F22000024F00"), "(9000|6a88)$");
}

void loadIfMissing(const StageInput& in, StepCommands& out) {
  // Adds nothing when the file is already there; nextStep() then skips the stage.
  if (!loaded(in)) addLoad(in, out);
}

void loadAndInstall(const StageInput& in, StepCommands& out) {
  if (!loaded(in)) addLoad(in, out);
  const Bytes lf = SimCardContent::loadFileAid(in.card.aid);
  // Selected again here because addLoad(), which also selects it, may have been skipped.
  out.add(selectIsd());
  // INSTALL for install and make selectable. The load file's AID also serves as the module AID,
  // and the card's own AID names the new instance; then come the privileges, the parameters C9 00
  // and an empty token.
  out.add(command(0x80, 0xE6, 0x0C, 0x00, cat({lv(lf), lv(lf), lv(in.card.aid), lv(Bytes{0x00}), lv(hex::literal("C900")), {0x00}})));
}

void personalise(const StageInput& in, StepCommands& out) {
  out.add(selectAid(in.card.aid));
  // Packs one item as file ID, kind, id, length and value. File 0x1001, kind 01, id 0x15 and a
  // three-byte value give 10 01 01 15 03 and the value, eight bytes in all. The five-byte head
  // leaves room for at most 250 bytes of value.
  const auto store = [&](std::uint16_t fid, std::uint8_t kind, std::uint8_t id, ByteView value) {
    Bytes data{static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid), kind, id,
               static_cast<std::uint8_t>(value.size())};
    data.insert(data.end(), value.begin(), value.end());
    out.add(command(0x80, 0xE2, 0x00, 0x00, data));
  };
  const auto storeDirectory = [&](std::uint16_t fid, const SimDirectory& dir) {
    // Only binary files carry their content over from the template. Purses are stored as four zero
    // bytes and record files without records, whatever the template holds.
    for (const auto& [sfi, content] : dir.binaryFiles) store(fid, 0x01, sfi, content);
    for (const auto& [p1, value] : dir.purses) store(fid, 0x02, p1, Bytes{0, 0, 0, 0});
    for (const auto& [sfi, records] : dir.recordFiles) store(fid, 0x03, sfi, {});
  };
  // The root directory goes under file ID 0, as does the PIN below, which has a kind of its own.
  storeDirectory(0, in.card.root);
  for (const auto& [fid, dir] : in.card.directories) storeDirectory(fid, dir);
  if (in.card.pin) store(0, 0x04, 0x00, *in.card.pin);
  // The applet has been selected until now, so the security domain must be selected again for the
  // status command. The status is set last, once every item has been sent.
  out.add(selectIsd());
  out.add(command(0x80, 0xF0, 0x40, 0x07, aidElement(in.card.aid)));
}

void initLoad(const StageInput& in, StepCommands& out) {
  out.add(selectAid(in.card.aid));
  const std::uint32_t a = in.amount;
  // INITIALIZE FOR LOAD with the key index, the amount with its highest byte first and a six-byte
  // terminal number. An amount of 1000 is sent as 00 00 03 E8.
  out.add(command(0x80, 0x50, 0x00, 0x02,
                  cat({{0x01},
                       {static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
                        static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)},
                       hex::literal("112233445566")})));
}

// Built from what INITIALIZE FOR LOAD answered: the card's random and sequence number. False when
// the card gave no such answer.
bool credit(const StageInput& in, StepCommands& out) {
  const auto init = uploadedResponse(in.uploaded, "805000");
  // A full answer is 16 bytes of data and the two status bytes. A card that refuses sends the
  // status alone, two bytes, and stops here, so the reads at fixed offsets below stay in range.
  if (!init || init->size() != 18) return false;
  // Bytes 4 and 5 hold the sequence number, high byte first: 01 02 gives 258.
  const std::uint16_t sequence = static_cast<std::uint16_t>(((*init)[4] << 8) | (*init)[5]);
  // The random is bytes 8 to 11. The amount is the one initLoad() sent, since both stages read it
  // from the same session.
  const Bytes mac = SimCardContent::mac2(ByteView(*init).subspan(8, 4), sequence, in.amount);
  // The date and time are constants, so the command varies only with the card, its answer and the
  // amount.
  out.add(command(0x80, 0x52, 0x00, 0x00, cat({hex::literal("20240401"), hex::literal("120000"), mac})));
  return true;
}

void setLocked(const StageInput& in, bool locked, StepCommands& out) {
  out.add(selectIsd());
  // SET STATUS for an application: 0x80 in P2 locks it and 0x00 takes the lock off.
  out.add(command(0x80, 0xF0, 0x40, locked ? 0x80 : 0x00, aidElement(in.card.aid)));
}

void remove(const StageInput& in, StepCommands& out) {
  out.add(selectIsd());
  // Names only the applet's AID; no command is sent to delete its load file.
  out.add(command(0x80, 0xE4, 0x00, 0x00, aidElement(in.card.aid)));
}

// The commands of one stage; false when the stage cannot be built from what the card answered.
bool playStage(Stage stage, const StageInput& in, StepCommands& out) {
  switch (stage) {
    case Stage::queryLoadFiles: queryLoadFiles(in, out); return true;
    case Stage::loadIfMissing: loadIfMissing(in, out); return true;
    case Stage::loadAndInstall: loadAndInstall(in, out); return true;
    case Stage::personalise: personalise(in, out); return true;
    case Stage::initLoad: initLoad(in, out); return true;
    // The only stage that can fail, as it needs the card's answer to initLoad().
    case Stage::credit: return credit(in, out);
    case Stage::lock: setLocked(in, true, out); return true;
    case Stage::unlock: setLocked(in, false, out); return true;
    case Stage::remove: remove(in, out); return true;
  }
  return true;
}

}  // namespace

// One running script. It holds its own copy of the card template, so setCardTemplate() affects
// only sessions opened later.
struct SimWalletService::Session {
  std::string id;
  SimApplet card;
  std::vector<Stage> plan;
  std::size_t next = 0;  // the stage the next step plays
  std::uint32_t amount = 0;
  // Counts the steps sent, not the stages played, so skipped stages leave no gap in the step
  // names.
  int steps = 0;
};

void SimWalletService::setCardTemplate(SimApplet card) {
  std::lock_guard lock(walletMutex_);
  Bytes aid = card.aid;
  // A template with the same AID is replaced.
  templates_[std::move(aid)] = std::move(card);
}

SimWalletService::ScriptAnswer SimWalletService::playScript(const RequestSnapshot& request,
                                                            const std::optional<Upload>& uploaded) {
  // Held for the whole decision; openSession() and nextStep() change the sessions without locking
  // and rely on this.
  std::lock_guard lock(walletMutex_);
  // A queued answer is returned without a look at the request, and a running session does not
  // advance.
  if (!queued_.empty()) {
    ScriptAnswer a = std::move(queued_.front());
    queued_.erase(queued_.begin());
    return a;
  }
  if (!uploaded) {
    const auto session = openSession(request);
    if (!session) return {WalletReply{"3001", "card not offered"}, nullptr};
    return nextStep(session, uploaded);
  }
  // A session that has ended is no longer in the map, so another upload with its ID gets the same
  // 4004 reply as an unknown one.
  const auto it = uploaded->session ? sessions_.find(*uploaded->session) : sessions_.end();
  if (it == sessions_.end()) return {WalletReply{"4004", "unknown session"}, nullptr};
  // A copy of the pointer keeps the session alive when nextStep() removes it from the map.
  const auto session = it->second;
  if (!uploaded->success && failedStepReply_) {
    sessions_.erase(it);
    return {*failedStepReply_, nullptr};
  }
  return nextStep(session, uploaded);
}

std::shared_ptr<SimWalletService::Session> SimWalletService::openSession(const RequestSnapshot& request) {
  std::optional<Bytes> aid;
  // Tamsa requests name the card by its AID in hex. Other requests name a city, whose AID is
  // looked up.
  if (request.cloud == "tamsa") {
    aid = hex::decode(request.aid);
  } else if (const auto city = PayCity::cityCode(request.cityID)) {
    aid = city->info().aid;
  }
  const auto card = aid ? templates_.find(*aid) : templates_.end();
  // Covers both an AID that could not be worked out and one without a template; playScript() then
  // replies 3001.
  if (card == templates_.end()) return nullptr;
  auto session = std::make_shared<Session>();
  session->id = "S" + std::to_string(nextSession_++);
  session->card = card->second;
  session->plan = planOf(static_cast<QLServiceWalletInstructionType>(request.type), request.cloud == "tamsa");
  session->amount = topUpAmount_;
  sessions_[session->id] = session;
  return session;
}

SimWalletService::ScriptAnswer SimWalletService::nextStep(const std::shared_ptr<Session>& session,
                                                          const std::optional<Upload>& uploaded) {
  // The next stage that has something to do, built from what the card answered so far.
  const StageInput input{session->card, session->amount, uploaded};
  // Plays stages until one has commands. For loadCap, the first call sends the query as step-1. If
  // the upload lists the load file, loadIfMissing adds nothing, the loop runs out of stages and
  // the script ends; if not, the load goes out as step-2.
  while (session->next < session->plan.size()) {
    StepCommands commands;
    // The index moves on before the stage is played, so the next upload starts at the following
    // stage. A stage that cannot be built ends the session.
    if (!playStage(session->plan[session->next++], input, commands)) {
      sessions_.erase(session->id);
      return {WalletReply{"2002", "no load initialisation"}, nullptr};
    }
    if (commands.empty()) continue;
    return {WalletReply{}, commands.step(session->id, "step-" + std::to_string(++session->steps))};
  }

  // The plan is used up. The closing step still carries the session ID, but it has no commands,
  // and the session is already forgotten.
  sessions_.erase(session->id);
  auto end = std::make_shared<SimAPDUStep>();
  end->session = session->id;
  end->nextStep = "EOF";
  return {WalletReply{}, end};
}

}  // namespace queldapay::sim
