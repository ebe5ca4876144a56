// The enterprise service's fixed records: the company record (the whole 1160-byte 5002020
// packet), departments (439 bytes), members (192 bytes), company cards (317 bytes), the
// 40-byte login answer and the broadcast notices, received (556 bytes) and sent (a 560-byte
// head and the receiver ids).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/services/packed_record.h"

// Twenty header bytes plus the 1140-byte body. The fields below run back to back from +20, and the
// last one, modify info at +1096 with width 64, ends exactly at 1160.
inline constexpr std::size_t kEnterpriseInfoRecordSize = 1160;
// The manager ids are four consecutive u64 values from kManager1, so slot s sits at 44 + 8 * s:
// slot 3 is at 68 and ends at 76, where the company name begins.
inline constexpr std::size_t kEnterpriseManagerSlots = 4;

// Header area (20 bytes), then the 1140-byte company body.
class EnterpriseInfoRecord : public PackedRecord<kEnterpriseInfoRecordSize> {
 public:
  // Every accessor's offset is 20 or more, so none of them reads or writes the header area.
  static constexpr std::size_t kCompanyId = 20;
  static constexpr std::size_t kCreateUserId = 28;
  static constexpr std::size_t kCreateTime = 36;
  static constexpr std::size_t kManager1 = 44;  // then 52, 60, 68
  static constexpr std::size_t kCompanyName = 76, kCompanyNameWidth = 60;
  static constexpr std::size_t kCompanyTel = 136, kCompanyTelWidth = 30;
  static constexpr std::size_t kCompanyFax = 166, kCompanyFaxWidth = 30;
  static constexpr std::size_t kCompanyAddress = 196, kCompanyAddressWidth = 150;
  static constexpr std::size_t kCompanyDescription = 346, kCompanyDescriptionWidth = 300;
  static constexpr std::size_t kCompanyIndustry = 646;
  static constexpr std::size_t kCompanyUrl = 650, kCompanyUrlWidth = 150;
  static constexpr std::size_t kCompanyLogo = 800, kCompanyLogoWidth = 260;
  static constexpr std::size_t kAppFlag = 1060, kAppFlagWidth = 20;
  static constexpr std::size_t kHallDeptId = 1080;
  static constexpr std::size_t kTopDeptId = 1088;
  static constexpr std::size_t kModifyInfo = 1096, kModifyInfoWidth = 64;

  std::uint64_t company_id() const { return U64At(kCompanyId); }
  std::uint64_t create_user_id() const { return U64At(kCreateUserId); }
  // The time is stored as a raw u64. The cast keeps the bit pattern, so a negative value written
  // by set_create_time reads back unchanged.
  std::int64_t create_time() const { return static_cast<std::int64_t>(U64At(kCreateTime)); }
  std::uint64_t manager(std::size_t slot) const { return U64At(kManager1 + 8 * slot); }  // slot 0 to 3
  std::string company_name() const { return TextAt(kCompanyName, kCompanyNameWidth); }
  std::string company_tel() const { return TextAt(kCompanyTel, kCompanyTelWidth); }
  std::string company_fax() const { return TextAt(kCompanyFax, kCompanyFaxWidth); }
  std::string company_address() const { return TextAt(kCompanyAddress, kCompanyAddressWidth); }
  std::string company_description() const { return TextAt(kCompanyDescription, kCompanyDescriptionWidth); }
  // Read as u32 and reinterpreted as signed, so a stored 0xFFFFFFFF comes back as -1.
  std::int32_t company_industry() const { return static_cast<std::int32_t>(U32At(kCompanyIndustry)); }
  std::string company_url() const { return TextAt(kCompanyUrl, kCompanyUrlWidth); }
  std::string company_logo() const { return TextAt(kCompanyLogo, kCompanyLogoWidth); }
  std::string app_flag() const { return TextAt(kAppFlag, kAppFlagWidth); }
  std::uint64_t hall_dept_id() const { return U64At(kHallDeptId); }
  std::uint64_t top_dept_id() const { return U64At(kTopDeptId); }
  std::string modify_info() const { return TextAt(kModifyInfo, kModifyInfoWidth); }

  void set_company_id(std::uint64_t v) { SetU64At(kCompanyId, v); }
  void set_create_user_id(std::uint64_t v) { SetU64At(kCreateUserId, v); }
  void set_create_time(std::int64_t v) { SetU64At(kCreateTime, static_cast<std::uint64_t>(v)); }
  // Slots 4 and above are ignored, so a write never spills into the company name at +76.
  void set_manager(std::size_t slot, std::uint64_t v) {
    if (slot < kEnterpriseManagerSlots) SetU64At(kManager1 + 8 * slot, v);
  }
  void set_company_name(std::string_view v) { SetTextAt(kCompanyName, kCompanyNameWidth, v); }
  void set_company_tel(std::string_view v) { SetTextAt(kCompanyTel, kCompanyTelWidth, v); }
  void set_company_fax(std::string_view v) { SetTextAt(kCompanyFax, kCompanyFaxWidth, v); }
  void set_company_address(std::string_view v) { SetTextAt(kCompanyAddress, kCompanyAddressWidth, v); }
  void set_company_description(std::string_view v) { SetTextAt(kCompanyDescription, kCompanyDescriptionWidth, v); }
  void set_company_industry(std::int32_t v) { SetU32At(kCompanyIndustry, static_cast<std::uint32_t>(v)); }
  void set_company_url(std::string_view v) { SetTextAt(kCompanyUrl, kCompanyUrlWidth, v); }
  void set_company_logo(std::string_view v) { SetTextAt(kCompanyLogo, kCompanyLogoWidth, v); }
  void set_app_flag(std::string_view v) { SetTextAt(kAppFlag, kAppFlagWidth, v); }
  void set_hall_dept_id(std::uint64_t v) { SetU64At(kHallDeptId, v); }
  void set_top_dept_id(std::uint64_t v) { SetU64At(kTopDeptId, v); }
  void set_modify_info(std::string_view v) { SetTextAt(kModifyInfo, kModifyInfoWidth, v); }
};

// The returned view holds a reference to info and must not outlive it. Its Add, Remove and Apply
// edit the four manager slots in place.
inline ManagerSlots<EnterpriseInfoRecord> EnterpriseManagers(EnterpriseInfoRecord& info) {
  return {info, kEnterpriseManagerSlots, &EnterpriseInfoRecord::manager, &EnterpriseInfoRecord::set_manager};
}

// Unlike the company record, a department record has no header area. The company id sits at +0,
// and the fields run back to back up to the level at +435, which ends at 439.
inline constexpr std::size_t kEnterpriseDeptRecordSize = 439;
// There are two department manager slots, at +32 and +40. set_dept_manager drops slot 2 and above,
// which would otherwise overwrite the parent department id at +48.
inline constexpr std::size_t kDeptManagerSlots = 2;

class EnterpriseDeptRecord : public PackedRecord<kEnterpriseDeptRecordSize> {
 public:
  static constexpr std::size_t kCompanyId = 0;
  static constexpr std::size_t kDeptId = 8;
  static constexpr std::size_t kCreateTime = 16;
  static constexpr std::size_t kCreateUserId = 24;
  static constexpr std::size_t kDeptManager1 = 32;  // then 40
  static constexpr std::size_t kParentDeptId = 48;
  static constexpr std::size_t kDeptName = 56, kDeptNameWidth = 45;
  static constexpr std::size_t kDeptTel = 101, kDeptTelWidth = 30;
  static constexpr std::size_t kAnnouncement = 131, kAnnouncementWidth = 300;
  static constexpr std::size_t kSequency = 431;
  static constexpr std::size_t kLevel = 435;

  std::uint64_t company_id() const { return U64At(kCompanyId); }
  std::uint64_t dept_id() const { return U64At(kDeptId); }
  std::int64_t create_time() const { return static_cast<std::int64_t>(U64At(kCreateTime)); }
  std::uint64_t create_user_id() const { return U64At(kCreateUserId); }
  std::uint64_t dept_manager(std::size_t slot) const { return U64At(kDeptManager1 + 8 * slot); }  // slot 0 or 1
  std::uint64_t parent_dept_id() const { return U64At(kParentDeptId); }
  std::string dept_name() const { return TextAt(kDeptName, kDeptNameWidth); }
  std::string dept_tel() const { return TextAt(kDeptTel, kDeptTelWidth); }
  std::string announcement() const { return TextAt(kAnnouncement, kAnnouncementWidth); }
  std::int32_t sequency() const { return static_cast<std::int32_t>(U32At(kSequency)); }
  std::int32_t level() const { return static_cast<std::int32_t>(U32At(kLevel)); }

  void set_company_id(std::uint64_t v) { SetU64At(kCompanyId, v); }
  void set_dept_id(std::uint64_t v) { SetU64At(kDeptId, v); }
  void set_create_time(std::int64_t v) { SetU64At(kCreateTime, static_cast<std::uint64_t>(v)); }
  void set_create_user_id(std::uint64_t v) { SetU64At(kCreateUserId, v); }
  // For example, slot 1 writes bytes 40 to 47, and slot 2 is ignored.
  void set_dept_manager(std::size_t slot, std::uint64_t v) {
    if (slot < kDeptManagerSlots) SetU64At(kDeptManager1 + 8 * slot, v);
  }
  void set_parent_dept_id(std::uint64_t v) { SetU64At(kParentDeptId, v); }
  void set_dept_name(std::string_view v) { SetTextAt(kDeptName, kDeptNameWidth, v); }
  void set_dept_tel(std::string_view v) { SetTextAt(kDeptTel, kDeptTelWidth, v); }
  void set_announcement(std::string_view v) { SetTextAt(kAnnouncement, kAnnouncementWidth, v); }
  void set_sequency(std::int32_t v) { SetU32At(kSequency, static_cast<std::uint32_t>(v)); }
  void set_level(std::int32_t v) { SetU32At(kLevel, static_cast<std::uint32_t>(v)); }
};

// The same borrowing view as EnterpriseManagers, over the department's two slots. A third Add
// while both slots are taken changes nothing.
inline ManagerSlots<EnterpriseDeptRecord> DeptManagers(EnterpriseDeptRecord& dept) {
  return {dept, kDeptManagerSlots, &EnterpriseDeptRecord::dept_manager, &EnterpriseDeptRecord::set_dept_manager};
}

// Also headerless: ids at 0, 8 and 16, the join time at 24, then four texts of 45, 40, 30 and 45
// bytes from +32, the last ending at 192.
inline constexpr std::size_t kEnterpriseMemberRecordSize = 192;

// Every field is reached through a fixed offset, so a record built by the default constructor
// reads as zeros and empty texts until it is assigned.
class EnterpriseMemberRecord : public PackedRecord<kEnterpriseMemberRecordSize> {
 public:
  static constexpr std::size_t kCompanyId = 0;
  static constexpr std::size_t kDeptId = 8;
  static constexpr std::size_t kUserId = 16;
  static constexpr std::size_t kJoinTime = 24;
  static constexpr std::size_t kUserPost = 32, kUserPostWidth = 45;
  static constexpr std::size_t kUserMail = 77, kUserMailWidth = 40;
  static constexpr std::size_t kUserMobile = 117, kUserMobileWidth = 30;
  static constexpr std::size_t kNoteName = 147, kNoteNameWidth = 45;

  std::uint64_t company_id() const { return U64At(kCompanyId); }
  std::uint64_t dept_id() const { return U64At(kDeptId); }
  std::uint64_t user_id() const { return U64At(kUserId); }
  std::int64_t join_time() const { return static_cast<std::int64_t>(U64At(kJoinTime)); }
  std::string user_post() const { return TextAt(kUserPost, kUserPostWidth); }
  std::string user_mail() const { return TextAt(kUserMail, kUserMailWidth); }
  std::string user_mobile() const { return TextAt(kUserMobile, kUserMobileWidth); }
  std::string note_name() const { return TextAt(kNoteName, kNoteNameWidth); }

  void set_company_id(std::uint64_t v) { SetU64At(kCompanyId, v); }
  void set_dept_id(std::uint64_t v) { SetU64At(kDeptId, v); }
  void set_user_id(std::uint64_t v) { SetU64At(kUserId, v); }
  void set_join_time(std::int64_t v) { SetU64At(kJoinTime, static_cast<std::uint64_t>(v)); }
  void set_user_post(std::string_view v) { SetTextAt(kUserPost, kUserPostWidth, v); }
  void set_user_mail(std::string_view v) { SetTextAt(kUserMail, kUserMailWidth, v); }
  void set_user_mobile(std::string_view v) { SetTextAt(kUserMobile, kUserMobileWidth, v); }
  void set_note_name(std::string_view v) { SetTextAt(kNoteName, kNoteNameWidth, v); }
};

// The 5023020 packet whole: header area, then the card; the user it describes at +36.
// The four texts a card gives the member record: char[45], char[40], char[30], char[45].
inline constexpr std::size_t kCompanyCardRecordSize = 317;
// The gaps between the four text offsets (45, 40 and 30 bytes), plus the 45 bytes left before the
// end at 317, match the member record's post, mail, mobile and note name widths, so each card text
// fits its member field byte for byte. The text offsets have no accessors, so those bytes are
// reached through bytes() or mutable_bytes().
class CompanyCardRecord : public PackedRecord<kCompanyCardRecordSize> {
 public:
  // Like the company record, this offset counts from the start of the packet, past the 20-byte
  // header area.
  static constexpr std::size_t kUserId = 36;
  // The four texts are the card's last 160 bytes; the enterprise and department names
  // before them are passed through.
  static constexpr std::size_t kPost = 157, kMail = 202, kMobile = 242, kName = 272;
  std::uint64_t user_id() const { return U64At(kUserId); }
  void set_user_id(std::uint64_t v) { SetU64At(kUserId, v); }
};

// The 5001040 login answer: +20 u64 enterprise id, u32 record, department and member stamps.
inline constexpr std::size_t kEnterpriseLoginAnswerSize = 40;
// 8 + 4 + 4 + 4 = 20 body bytes, which with the 20-byte header area make the 40 of
// kEnterpriseLoginAnswerSize. The parser is given only the body.
struct EnterpriseLoginAnswer {
  std::uint64_t company_id = 0;
  std::uint32_t info_stamp = 0;
  std::uint32_t dept_stamp = 0;
  std::uint32_t member_stamp = 0;
};
// From the 20-byte body; nullopt for any other length.
std::optional<EnterpriseLoginAnswer> ParseEnterpriseLoginAnswer(std::span<const std::uint8_t> body);

// One broadcast notice: the header area's sequence field carries the store's row id and
// its time field the send time; the notice time at +36 is the server's own.
inline constexpr std::size_t kBroadcastNoticeRecordSize = 556;
// The notice text runs from +44 for 512 bytes and ends exactly at 556, so set_notice_msg cuts a
// longer message at 512 bytes.
inline constexpr std::size_t kNoticeTextWidth = 512;
class BroadcastNoticeRecord : public PackedRecord<kBroadcastNoticeRecordSize> {
 public:
  // kNoticeId and kSendTime lie inside the 20-byte header area, at bytes 8 to 11 and 12 to 19,
  // unlike the company record, whose accessors all start at +20.
  static constexpr std::size_t kNoticeId = 8;
  static constexpr std::size_t kSendTime = 12;
  static constexpr std::size_t kCompanyId = 20;
  static constexpr std::size_t kSenderId = 28;
  // Here the company and sender ids take +20 and +28, and the notice time +36, the 8-byte slots
  // the other records would use for the body's first three values.
  static constexpr std::size_t kNoticeTime = 36;
  static constexpr std::size_t kNoticeMsg = 44;

  std::uint32_t notice_id() const { return U32At(kNoticeId); }
  std::int64_t send_time() const { return static_cast<std::int64_t>(U64At(kSendTime)); }
  std::uint64_t company_id() const { return U64At(kCompanyId); }
  std::uint64_t sender_id() const { return U64At(kSenderId); }
  std::uint64_t notice_time() const { return U64At(kNoticeTime); }
  // Text is read up to its first NUL. A message that fills all 512 bytes has none and is read to
  // the record's end.
  std::string notice_msg() const { return TextAt(kNoticeMsg, kNoticeTextWidth); }

  void set_notice_id(std::uint32_t v) { SetU32At(kNoticeId, v); }
  void set_send_time(std::int64_t v) { SetU64At(kSendTime, static_cast<std::uint64_t>(v)); }
  void set_company_id(std::uint64_t v) { SetU64At(kCompanyId, v); }
  void set_sender_id(std::uint64_t v) { SetU64At(kSenderId, v); }
  void set_notice_time(std::uint64_t v) { SetU64At(kNoticeTime, v); }
  void set_notice_msg(std::string_view v) { SetTextAt(kNoticeMsg, kNoticeTextWidth, v); }
};

// A sent notice (the 5022010 request): the notice record's 556 bytes, u32 receiver count,
// then the receiver ids; at most 500 receivers go in one packet.
inline constexpr std::size_t kSentBroadcastHeadSize = 560;
// At the cap, one packet is 560 + 500 * 8 = 4560 bytes.
inline constexpr std::size_t kMaxBroadcastReceivers = 500;
// notice supplies the first 556 bytes verbatim, header area included. receivers keep their order,
// which BuildSentBroadcast writes and ParseSentBroadcast reads back unchanged.
struct SentBroadcastRecord {
  BroadcastNoticeRecord notice;
  std::vector<std::uint64_t> receivers;
};
// Returns the whole packet of 560 + 8 * receivers bytes: the notice's bytes, then the receiver
// count and the ids written from +556.
std::vector<std::uint8_t> BuildSentBroadcast(const SentBroadcastRecord& record);
// From a whole request packet; nullopt unless its length matches its receiver count.
std::optional<SentBroadcastRecord> ParseSentBroadcast(std::span<const std::uint8_t> bytes);
// "1001,1002,1003": the receivers in order, no comma after the last.
std::string ReceiverListText(const std::vector<std::uint64_t>& receivers);
