/*
 * Describes the profile tables' columns in two tables. kProfileColumnOrder fixes the order of the
 * 27 names in the insert and select texts. kProfileFields places 26 of them at their offsets in a
 * record's body, listed by offset. The statement builders join the names, while the single-field
 * readers look a name up in the field table and read its bytes through PacketReader. Residence
 * appears only in the statements, so reading it by name gives 0 or an empty text.
 */
#include "app/store/profile_columns.h"

#include <cstddef>
#include <cstring>

#include "talk_base/wire/PacketReader.h"

#include "app/services/user_records.h"

namespace {

// The statements' column order, residence included.
constexpr const char* kProfileColumnOrder[] = {
    "user_id", "nick_name", "sex", "position", "birthday_year", "birthday_mon", "birthday_day",
    "selfdom_signature", "enterprise", "industry", "mail", "avatar", "avatar_url", "hobby", "profession",
    "education_school", "education_background", "major", "blood_type", "constellation", "phone", "tel",
    "micro_blog", "blog", "residence", "hometown", "authencations",
};

// Offsets are within the 1337-byte body: the record's offset less its 20-byte header.
constexpr RecordColumn kProfileFields[] = {
    {"user_id", ColumnKind::Int64, 0, 8},
    {"nick_name", ColumnKind::Text, 8, kNameWidth},
    {"sex", ColumnKind::Int32, 53, 4},
    {"birthday_year", ColumnKind::Int32, 57, 4},
    {"birthday_mon", ColumnKind::Int32, 61, 4},
    {"birthday_day", ColumnKind::Int32, 65, 4},
    {"selfdom_signature", ColumnKind::Text, kProfileMoodOffset, kProfileMoodWidth},
    {"enterprise", ColumnKind::Text, 369, 60},
    {"industry", ColumnKind::Int32, 429, 4},
    {"mail", ColumnKind::Text, 433, 40},
    {"avatar", ColumnKind::Int32, kProfileAvatarOffset, 4},
    {"avatar_url", ColumnKind::Text, kProfileAvatarPathOffset, kAvatarPathWidth},
    {"hobby", ColumnKind::Text, 737, 20},
    {"profession", ColumnKind::Text, 757, 45},
    {"education_school", ColumnKind::Text, 802, 90},
    {"education_background", ColumnKind::Int32, 892, 4},
    {"major", ColumnKind::Text, 896, 45},
    {"blood_type", ColumnKind::Int32, 941, 4},
    {"constellation", ColumnKind::Int32, 945, 4},
    {"tel", ColumnKind::Text, 949, 30},
    {"phone", ColumnKind::Text, 979, 30},
    {"micro_blog", ColumnKind::Text, 1009, 150},
    {"blog", ColumnKind::Text, 1159, 150},
    {"position", ColumnKind::Int32, 1309, 4},
    {"hometown", ColumnKind::Int32, 1313, 4},
    {"authencations", ColumnKind::Text, kProfileFlagsOffset, 20},
};
// Ties the table to the body's size: a field added after authencations, or its width changed, must
// move this check with it.
static_assert(kProfileFlagsOffset + 20 == kProfileBodySize, "the last field ends the body");

// Joins every ordered name behind prefix, a comma before each but the first: "" gives
// "user_id,nick_name,..." and "$" gives the parameters "$user_id,$nick_name,...".
std::string JoinedProfileNames(const char* prefix) {
  std::string out;
  for (const char* name : kProfileColumnOrder) {
    if (!out.empty()) out += ',';
    out += prefix;
    out += name;
  }
  return out;
}

}  // namespace

std::span<const RecordColumn> ProfileFieldColumns() { return kProfileFields; }

std::string ProfileInsertText(const char* table) {
  return std::string("insert into ") + table + "(" + JoinedProfileNames("") + ") values(" + JoinedProfileNames("$") +
         ");";
}

std::string ProfileSelectText(const char* table, const std::string& tail) {
  return std::string("select ") + JoinedProfileNames("") + " from " + table + tail;
}

namespace {

// A linear strcmp search over the 26 fields; a name missing from them, residence included, gives
// null.
const RecordColumn* FindProfileColumn(const char* name) {
  for (const RecordColumn& c : kProfileFields) {
    if (std::strcmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

}  // namespace

std::int64_t ProfileNumber(const UserInfoRecord& record, const char* name) {
  const RecordColumn* c = FindProfileColumn(name);
  if (c == nullptr || c->kind == ColumnKind::Text) return 0;
  packet::PacketReader in(record.body().subspan(c->offset));
  if (c->kind == ColumnKind::Int64) return static_cast<std::int64_t>(in.U64());
  // A 32-bit field goes through int32_t and so sign-extends: stored bits 0xFFFFFFFF give -1, not
  // 4294967295.
  return static_cast<std::int32_t>(in.U32());
}

std::string ProfileText(const UserInfoRecord& record, const char* name) {
  const RecordColumn* c = FindProfileColumn(name);
  if (c == nullptr || c->kind != ColumnKind::Text) return {};
  // The text is bounded by its field's width, e.g. mail's 40 bytes at 433, so a field filled
  // without a NUL still stops at its end.
  return packet::FixedText(record.body().subspan(c->offset, c->width));
}
