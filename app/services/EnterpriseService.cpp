/*
 * Builds and sends the client's requests to the enterprise server. Each request makes a packet of
 * fixed total size with packet::NewPacket under its command number, writes the body fields in
 * order through BodyWriter, with texts in fixed widths, and hands it to Send, whose result the
 * request returns. Requests that need the own enterprise id or a stored department or member read
 * them under lock_ and release it before Send, and some of them return 0 early when the lookup
 * fails. Broadcasts go out in receiver chunks, chat text goes through SendTextPieces, and status
 * requests take their ids from members_.
 */
#include "app/services/EnterpriseService.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/services/OvServer.h"
#include "app/services/table_helpers.h"
#include "client/text_piece.h"

namespace {

constexpr std::uint32_t kLogin = 5001010;
constexpr std::uint32_t kRelogin = 5001020;
constexpr std::uint32_t kInfoRequest = 5002010;
constexpr std::uint32_t kDeptsRequest = 5003010;
constexpr std::uint32_t kMembersRequest = 5004010;
constexpr std::uint32_t kCreate = 5005010;
constexpr std::uint32_t kCreateDept = 5006010;
constexpr std::uint32_t kUpdateInfo = 5007010;
constexpr std::uint32_t kUpdateRank = 5007030;
constexpr std::uint32_t kRemove = 5008010;
constexpr std::uint32_t kUpdateDept = 5009010;
constexpr std::uint32_t kRemoveDept = 5010010;
constexpr std::uint32_t kText = 5012010;
constexpr std::uint32_t kEnterpriseMembers = 5013010;
constexpr std::uint32_t kAdd = 5014010;
constexpr std::uint32_t kRemoveMember = 5015010;
constexpr std::uint32_t kUpdateMember = 5016010;
constexpr std::uint32_t kDeptRights = 5017010;
constexpr std::uint32_t kMoveMember = 5018010;
constexpr std::uint32_t kVerify = 5019010;
constexpr std::uint32_t kOfflineNotice = 5020010;
constexpr std::uint32_t kUserInfo = 5021010;
constexpr std::uint32_t kBroadcast = 5022010;
constexpr std::uint32_t kCard = 5023010;
constexpr std::uint32_t kSearch = 5024010;
constexpr std::uint32_t kPay = 5026010;
constexpr std::uint32_t kHeartBeat = 5500000;
constexpr std::uint32_t kPictureNote = 7004302;
constexpr std::size_t kMaxStatusIds = 400;
constexpr std::size_t kPictureNameWidth = 37;

using Rec = EnterpriseInfoRecord;

}  // namespace

// store_ may be null, and every handler shown checks it before using it.
EnterpriseService::EnterpriseService(OvServer* user_connection, OvServer* enterprise_connection, ServiceHost* host,
                                     EnterpriseStore* store, ChatLink* chat)
    : ServiceFrame("EnterpriseService", kKind, kLoginValue, user_connection, enterprise_connection, host, chat),
      store_(store) {}

EnterpriseService::~EnterpriseService() { Detach(); }

// ---- requests

int EnterpriseService::Login() { return SendLogin(kLogin, 1); }
int EnterpriseService::Relogin() { return SendLogin(kRelogin, 2); }
int EnterpriseService::SendHeartBeat() { return SendBare(kHeartBeat); }
int EnterpriseService::ReqOfflineNotice() { return SendBare(kOfflineNotice); }

// The department, member, enterprise-member and pay requests send EnterpriseId(), so they always
// ask about the own enterprise, while the info, verify, user and card requests send the id they
// are given.
int EnterpriseService::ReqInquiryEnterpriseInfo(std::uint64_t enterprise_id) { return SendIdRequest(kInfoRequest, enterprise_id); }
int EnterpriseService::ReqDepartments() { return SendIdRequest(kDeptsRequest, EnterpriseId()); }
int EnterpriseService::ReqMembers() { return SendIdRequest(kMembersRequest, EnterpriseId()); }
int EnterpriseService::ReqEnterpriseMembers() { return SendIdRequest(kEnterpriseMembers, EnterpriseId()); }
int EnterpriseService::ReqEnterprisePayInfo() { return SendIdRequest(kPay, EnterpriseId()); }
int EnterpriseService::ReqVerifyIsExistEnterprise(std::uint64_t enterprise_id) { return SendIdRequest(kVerify, enterprise_id); }
int EnterpriseService::ReqUserEnterprsieInfo(std::uint64_t user_id) { return SendIdRequest(kUserInfo, user_id); }
int EnterpriseService::ReqUserCompanyCard(std::uint64_t user_id) { return SendIdRequest(kCard, user_id, true); }

int EnterpriseService::ReqCreateEnterpriseGroup(std::string_view name, std::string_view second, std::string_view third,
                                                std::string_view fourth, std::uint32_t number) {
  auto packet = packet::NewPacket(kCreate, 1012);
  auto w = BodyWriter(packet);
  w.U64(MyId());
  w.FixedText(name, 60);
  w.FixedText(second, 60);
  w.FixedText(third, 150);
  w.FixedText(fourth, 300);
  w.U32(number);
  return Send(std::move(packet));
}

int EnterpriseService::ReqCreateDepartment(std::uint64_t parent_id, std::string_view name, std::string_view tel) {
  // The packet is made before the lock, but the body is written under it because it reads
  // enterprise_id_ and the parent record. An unknown parent returns 0 with nothing sent. The new
  // department's level is the parent's plus one, so a parent at level 2 gives 3.
  auto packet = packet::NewPacket(kCreateDept, 123);
  {
    talk_base::ScopedCriticalLock guard(lock_);
    const EnterpriseDeptRecord* parent = FindDeptLocked(parent_id);
    if (parent == nullptr) return 0;
    auto w = BodyWriter(packet);
    w.U64(MyId());
    w.U64(enterprise_id_);
    w.U64(parent_id);
    w.FixedText(name, EnterpriseDeptRecord::kDeptNameWidth);
    w.FixedText(tel, EnterpriseDeptRecord::kDeptTelWidth);
    w.U32(static_cast<std::uint32_t>(parent->level()) + 1);
  }
  return Send(std::move(packet));
}

int EnterpriseService::ReqUpdataEnterpriseInfo(std::string_view name, std::string_view tel, std::string_view fax,
                                               std::string_view address, std::string_view description,
                                               std::string_view url, std::string_view logo, std::uint32_t industry) {
  auto packet = packet::NewPacket(kUpdateInfo, 1076);
  auto w = BodyWriter(packet);
  w.U64(EnterpriseId());
  w.FixedText(name, Rec::kCompanyNameWidth);
  w.FixedText(tel, Rec::kCompanyTelWidth);
  w.FixedText(fax, Rec::kCompanyFaxWidth);
  w.FixedText(address, Rec::kCompanyAddressWidth);
  w.FixedText(description, Rec::kCompanyDescriptionWidth);
  w.U32(industry);
  w.FixedText(url, Rec::kCompanyUrlWidth);
  w.FixedText(logo, Rec::kCompanyLogoWidth);
  // Sent with true, like each request whose answer handler calls TakeKept for its command;
  // OnEnterpriseChanged takes this one back under kUpdateInfo.
  return Send(std::move(packet), true);
}

int EnterpriseService::ReqUpdataEnterpriseLogo(std::string_view logo) {
  // The update command carries the whole info block, so every field is resent from a copy of own_
  // and only the logo is replaced.
  const EnterpriseInfoRecord own = OwnRecord();
  auto packet = packet::NewPacket(kUpdateInfo, 1076);
  auto w = BodyWriter(packet);
  w.U64(own.company_id());
  w.FixedText(own.company_name(), Rec::kCompanyNameWidth);
  w.FixedText(own.company_tel(), Rec::kCompanyTelWidth);
  w.FixedText(own.company_fax(), Rec::kCompanyFaxWidth);
  w.FixedText(own.company_address(), Rec::kCompanyAddressWidth);
  w.FixedText(own.company_description(), Rec::kCompanyDescriptionWidth);
  w.U32(static_cast<std::uint32_t>(own.company_industry()));
  w.FixedText(own.company_url(), Rec::kCompanyUrlWidth);
  w.FixedText(logo, Rec::kCompanyLogoWidth);
  return Send(std::move(packet));
}

int EnterpriseService::ReqUpdataEnterRank(std::uint64_t user_id, std::uint32_t operation) {
  auto packet = packet::NewPacket(kUpdateRank, 40);
  auto w = BodyWriter(packet);
  // User first, then enterprise id, then operation: OnManagerChange reads the user and skips the
  // eight bytes where the enterprise id sits.
  w.U64(user_id);
  w.U64(EnterpriseId());
  w.U32(operation);
  return Send(std::move(packet), true);
}

int EnterpriseService::ReqRemoveEnterpriseGroup() {
  auto packet = packet::NewPacket(kRemove, 96);
  auto w = BodyWriter(packet);
  w.U64(EnterpriseId());
  w.U64(MyId());
  return Send(std::move(packet));
}

int EnterpriseService::ReqUpdataDepartmentInfo(std::uint64_t dept_id, std::uint32_t /*unused*/, std::string_view name,
                                               std::string_view tel, std::string_view announcement) {
  // The second parameter is ignored. An unknown department returns 0 unsent; otherwise parent,
  // sequency and level are resent unchanged from the stored record, so only name, tel and
  // announcement can change.
  auto packet = packet::NewPacket(kUpdateDept, 431);
  {
    talk_base::ScopedCriticalLock guard(lock_);
    const EnterpriseDeptRecord* dept = FindDeptLocked(dept_id);
    if (dept == nullptr) return 0;
    auto w = BodyWriter(packet);
    w.U64(enterprise_id_);
    w.U64(dept_id);
    w.U64(dept->parent_dept_id());
    w.FixedText(name, EnterpriseDeptRecord::kDeptNameWidth);
    w.FixedText(tel, EnterpriseDeptRecord::kDeptTelWidth);
    w.FixedText(announcement, EnterpriseDeptRecord::kAnnouncementWidth);
    w.U32(static_cast<std::uint32_t>(dept->sequency()));
    w.U32(static_cast<std::uint32_t>(dept->level()));
  }
  return Send(std::move(packet));
}

int EnterpriseService::ReqRemoveDepartment(std::uint64_t dept_id) {
  auto packet = packet::NewPacket(kRemoveDept, 44);
  auto w = BodyWriter(packet);
  w.U64(EnterpriseId());
  w.U64(dept_id);
  w.U32(static_cast<std::uint32_t>(GetDeptLevel(dept_id)));
  return Send(std::move(packet));
}

int EnterpriseService::AddEnterpriseReq(std::uint64_t enterprise_id, std::uint32_t type, std::uint64_t subject,
                                        std::uint64_t other, std::string_view text) {
  auto packet = packet::NewPacket(kAdd, 176);
  auto w = BodyWriter(packet);
  w.U64(enterprise_id);
  w.U64(subject);
  w.U64(other);
  w.U32(type);
  w.FixedText(text, 128);
  return Send(std::move(packet), true);
}

// Shared by RemoveEnterpriseMember, which sends 2 with the member's id, and ReqLeaveEnterprise,
// which sends 0 with the own id.
int EnterpriseService::SendMemberRequest(std::uint64_t member_id, std::uint32_t value) {
  auto packet = packet::NewPacket(kRemoveMember, 40);
  auto w = BodyWriter(packet);
  w.U64(EnterpriseId());
  w.U64(member_id);
  w.U32(value);
  return Send(std::move(packet));
}

int EnterpriseService::RemoveEnterpriseMember(std::uint64_t member_id) { return SendMemberRequest(member_id, 2); }
int EnterpriseService::ReqLeaveEnterprise() { return SendMemberRequest(MyId(), 0); }

int EnterpriseService::ReqUpdataMemberInfo(std::uint64_t user_id, std::string_view post, std::string_view mail,
                                           std::string_view name, std::string_view mobile) {
  auto packet = packet::NewPacket(kUpdateMember, 204);
  {
    // Only the enterprise id and the member's current department are read under lock_; the
    // department is 0 when the member is unknown.
    talk_base::ScopedCriticalLock guard(lock_);
    const EnterpriseMemberRecord* member = FindMemberLocked(user_id);
    auto w = BodyWriter(packet);
    w.U64(enterprise_id_);
    w.U64(member != nullptr ? member->dept_id() : 0);
  }
  // A second writer seeks to 16, past the two 8-byte ids written above, and fills in the rest
  // after the guard is released.
  auto w = BodyWriter(packet);
  w.Seek(16);
  w.U64(user_id);
  w.FixedText(post, EnterpriseMemberRecord::kUserPostWidth);
  w.FixedText(mail, EnterpriseMemberRecord::kUserMailWidth);
  w.FixedText(name, EnterpriseMemberRecord::kNoteNameWidth);
  w.FixedText(mobile, EnterpriseMemberRecord::kUserMobileWidth);
  return Send(std::move(packet), true);
}

int EnterpriseService::ReqUpdataCompetenceDept(std::uint64_t dept_id, std::uint64_t user_id, std::uint32_t operation) {
  auto packet = packet::NewPacket(kDeptRights, 48);
  auto w = BodyWriter(packet);
  w.U64(dept_id);
  w.U64(user_id);
  w.U64(operation);
  return Send(std::move(packet), true);
}

int EnterpriseService::ReqMemberMoveDept(std::uint64_t new_dept_id, std::uint64_t user_id) {
  // current starts at 0, and that is the value sent if FindUserDeptId leaves it unset.
  std::uint64_t current = 0;
  FindUserDeptId(user_id, &current);
  auto packet = packet::NewPacket(kMoveMember, 52);
  auto w = BodyWriter(packet);
  w.U64(EnterpriseId());
  w.U64(current);
  w.U64(new_dept_id);
  w.U64(user_id);
  return Send(std::move(packet));
}

int EnterpriseService::ReqSendEnterNotice(std::string_view text, const std::vector<std::uint64_t>& receivers) {
  SentBroadcastRecord record;
  record.notice.set_company_id(EnterpriseId());
  record.notice.set_sender_id(MyId());
  record.notice.set_notice_msg(text);
  // Empty receivers send nothing and return 0. Otherwise the result starts at 1, and any failed
  // chunk sets it to 0 while the remaining chunks still go out.
  int result = receivers.empty() ? 0 : 1;
  for (std::size_t from = 0; from < receivers.size(); from += kMaxBroadcastReceivers) {
    // Chunks are at most kMaxBroadcastReceivers long. With that limit N and 2N + 1 receivers,
    // three packets carry N, N and 1.
    const std::size_t n = std::min(kMaxBroadcastReceivers, receivers.size() - from);
    record.receivers.assign(receivers.begin() + static_cast<std::ptrdiff_t>(from),
                            receivers.begin() + static_cast<std::ptrdiff_t>(from + n));
    auto packet = BuildSentBroadcast(record);
    packet::PacketHeader header;
    // The header is written fresh with the command and this packet's own size, which varies with
    // the chunk's receiver count.
    header.command = kBroadcast;
    header.total_length = static_cast<std::uint32_t>(packet.size());
    packet::WritePacketHeader(header, packet);
    if (Send(std::move(packet), true) == 0) result = 0;
  }
  return result;
}

int EnterpriseService::EnterpriseFuzzySearch(std::string_view text, std::uint32_t number) {
  auto packet = packet::NewPacket(kSearch, 84);
  auto w = BodyWriter(packet);
  w.FixedText(text, 60);
  w.U32(number);
  return Send(std::move(packet));
}

int EnterpriseService::SendEnterpriseMessage(const lua::OrvaneChatTextMsg& item) {
  const std::uint64_t me = MyId();
  return SendTextPieces(
      item,
      [&](std::uint32_t word, const std::string& text) {
        auto packet = packet::NewPacket(kText, 572);
        auto w = BodyWriter(packet);
        w.U64(item.first_id);
        w.U64(item.second_id);
        w.U64(me);
        w.U32(0);
        w.U32(0);
        w.U32(1);
        w.U32(word);
        w.FixedText(text, text_piece::kPieceBytes);
        return packet;
      },
      "Enterprise message send:");
}

int EnterpriseService::SendPictureNotice(std::uint64_t first_id, std::uint64_t second_id, std::string_view picture,
                                         bool flag) {
  // The picture name fills kPictureNameWidth bytes after the two conversation ids and the own id;
  // flag chooses 4 or 5 as the last field.
  auto packet = packet::NewPacket(kPictureNote, 85);
  auto w = BodyWriter(packet);
  w.U64(first_id);
  w.U64(second_id);
  w.U64(MyId());
  w.FixedText(picture, kPictureNameWidth);
  w.U32(flag ? 4 : 5);
  return Send(std::move(packet));
}

int EnterpriseService::ReqEnterOnlineStatus() {
  std::vector<std::uint64_t> ids;
  {
    // Ids are copied under lock_ and the request is made after release. With no members nothing is
    // sent and 0 is returned; kMaxStatusIds is passed as the limit argument.
    talk_base::ScopedCriticalLock guard(lock_);
    for (const auto& m : members_) ids.push_back(m.user_id());
  }
  return ids.empty() ? 0 : SendOnlineStatusRequest(ids, kMaxStatusIds);
}

int EnterpriseService::ReqDeptOnlineStatus(std::uint64_t dept_id) {
  std::vector<std::uint64_t> ids;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    for (const auto& m : members_) {
      // Only members whose department is exactly dept_id count; members of departments below it
      // are not included.
      if (m.dept_id() == dept_id) ids.push_back(m.user_id());
    }
  }
  return ids.empty() ? 0 : SendOnlineStatusRequest(ids, kMaxStatusIds);
}
