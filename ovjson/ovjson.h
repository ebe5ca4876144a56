/* The JSON module: jsoncpp's reader and writer behind a C interface, in a library of its
 * own ("orvane-json.so" beside the program) that a program loads the first time it needs
 * JSON (talk_base/base/json_module.h). jsoncpp brings the shared C++ runtime with it, which
 * a start that needs no JSON then never loads; the client itself links the C++ runtime
 * statically. So nothing but C types crosses this interface, no exception leaves the
 * module, and whatever one side allocates, the same side frees. */
#ifndef OVJSON_OVJSON_H
#define OVJSON_OVJSON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OVJSON_MODULE_FILE "orvane-json.so"

/* A parsed document, depth first: containers open and end, an object's values come each
 * after its name, members in name order. A callback that returns 0 stops the walk. */
typedef struct OvJsonSink {
  void* context;
  int (*begin_object)(void* context);
  int (*begin_array)(void* context);
  int (*end)(void* context); /* of the innermost open object or array */
  int (*name)(void* context, const char* text, size_t size);
  int (*text)(void* context, const char* text, size_t size);
  int (*number)(void* context, double value);
  int (*boolean)(void* context, int value);
  int (*null)(void* context);
} OvJsonSink;

/* A text handed over; its bytes are valid during the call only. */
typedef void (*OvJsonTake)(void* context, const char* text, size_t size);
typedef void (*OvJsonTakeAt)(void* context, int index, const char* text, size_t size);

/* 1 when text is JSON nesting at most max_depth deep (comments are skipped) and the whole
 * walk reached sink; else 0. */
int ovjson_walk(const char* text, size_t size, int max_depth, const OvJsonSink* sink);

/* For a JSON object: take(context, i, ...) with the text of its member keys[i] for every i:
 * a string as it is, a boolean "true" or "false", a number as jsoncpp prints it, anything
 * else (missing, null, arrays and objects) empty. 0, with nothing taken, for no JSON or
 * another root. */
int ovjson_member_texts(const char* text, size_t size, int max_depth, const char* const* keys, int count,
                        OvJsonTakeAt take, void* context);

/* The update server's answer (comments allowed): take(context, ...) with the root's
 * "version" member as text (strings as they are, booleans "true"/"false", whole numbers in
 * decimal, reals as a C++ stream prints them); 0 when there is none to take. */
int ovjson_version_member(const char* text, size_t size, OvJsonTake take, void* context);

/* A notice's keys: "member_id" (whole 64-bit, a number up to 2^64 taken as its bit
 * pattern) and "flag" (32-bit); reals are truncated, a missing or null member reads 0.
 * 1 when text is an object with both in range, else 0. */
int ovjson_notice_keys(const char* text, size_t size, int64_t* member_id, int32_t* flag);

/* JSON text built value by value and written compact, UTF-8 as it is. A value goes into
 * the innermost open container (into an object under the name given last) or becomes the
 * document; an object or array that ends empty is written as null, as is a document with
 * no value. Numbers: whole ones within 32 bits, then within 64, as integers (truncated
 * toward zero), the rest as reals, NaN as null. Each call is 0 when it does not fit where
 * it comes. */
typedef struct OvJsonWriter OvJsonWriter;
OvJsonWriter* ovjson_writer_new(void);
int ovjson_writer_begin_object(OvJsonWriter* writer);
int ovjson_writer_begin_array(OvJsonWriter* writer);
int ovjson_writer_end(OvJsonWriter* writer);
int ovjson_writer_name(OvJsonWriter* writer, const char* text, size_t size);
int ovjson_writer_text(OvJsonWriter* writer, const char* text, size_t size);
int ovjson_writer_number(OvJsonWriter* writer, double value);
int ovjson_writer_boolean(OvJsonWriter* writer, int value);
int ovjson_writer_null(OvJsonWriter* writer);
/* take(context, ...) with the document; 0 while a container is still open. */
int ovjson_writer_finish(OvJsonWriter* writer, OvJsonTake take, void* context);
void ovjson_writer_free(OvJsonWriter* writer);

#ifdef __cplusplus
}
#endif

#endif /* OVJSON_OVJSON_H */
