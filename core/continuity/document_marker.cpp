/*
 * Turns one platform reading of a file into a DocumentMarker, or into the error that says why the
 * file cannot be tracked. read_document_marker first refuses anything but a regular file with one
 * link, then judges the object id, and only then builds the marker. The recheck goes through the
 * same path with creation off and compares the two results field by field.
 */
#include "core/continuity/document_marker.h"

#include <cerrno>

#include "core/continuity/continuity_errors.h"
#include "core/store/file_identity.h"

namespace ferncrest::core {
namespace {

using platform::EntryKind;
using platform::ObjectIdState;

// The system error number shown for a file refused without a failed call: the number a call that
// insisted on a single regular file would have given.
int refusal_code(const platform::FileMarker& read) {
    switch (read.kind) {
        case EntryKind::directory:
            return EISDIR;
        case EntryKind::link:
            return ELOOP;
        case EntryKind::other:
            return ENXIO;
        case EntryKind::file:
            break;
    }
    // Gives 0 for a regular file with one link, the case check_object_id meets when the object id
    // was not read.
    return read.link_count != 1 ? EMLINK : 0;
}

// Whether the object id part of a reading is usable: present, or (without `create`) absent.
Status check_object_id(const platform::FileMarker& read, bool create) {
    switch (read.object_id_state) {
        case ObjectIdState::present:
            return {};
        case ObjectIdState::absent:
            // Under `create` the platform was asked to add an id, so one still absent is a
            // failure; a plain reading accepts its absence.
            return create ? fail(marker_error(ENODATA)) : Status{};
        case ObjectIdState::unsupported:
            return fail(tracking_unsupported_error());
        case ObjectIdState::wrong_size:
            return fail(marker_error(ERANGE));
        case ObjectIdState::not_read:
            break;
    }
    return fail(marker_error(refusal_code(read)));
}

// For example, 1.5 s before 1970 is seconds -2 and nanoseconds 500,000,000, giving -2000 + 500 =
// -1500.
int64_t whole_milliseconds(const platform::FileTime& time) {
    // nanoseconds lie in [0, 1e9), so this rounds toward minus infinity, as ticks since 1601
    // divided toward zero do.
    return time.seconds * 1000 + time.nanoseconds / 1'000'000;
}

DocumentMarker marker_from(const platform::FileMarker& read) {
    DocumentMarker marker;
    marker.identity = format_file_identity(read.identity);
    // The prefix has colons of its own, so the cut is at the last one: "win:7:[ab]:99" gives
    // "win:7:[ab]".
    marker.identity_prefix = marker.identity.substr(0, marker.identity.rfind(':'));
    marker.volume = read.identity.volume;
    marker.size = read.size;
    marker.modified_at = whole_milliseconds(read.modified);
    marker.present = read.object_id_state == ObjectIdState::present;
    if (marker.present) {
        marker.anchor = read.object_id;
    }
    return marker;
}

}  // namespace

Result<DocumentMarker> read_document_marker(const platform::DocumentMarkers& markers,
                                            const std::string& path, bool create) {
    const auto read = markers.read(
        path, create ? platform::ObjectIdMode::create_absent : platform::ObjectIdMode::read);
    if (!read) {
        return fail(marker_error(read.error().system_code));
    }
    // Tested before the object id, so a folder reports EISDIR whatever its object id state is.
    if (read->kind != EntryKind::file || read->link_count != 1) {
        return fail(marker_error(refusal_code(*read)));
    }
    FC_TRY_VOID(check_object_id(*read, create));
    return marker_from(*read);
}

Status recheck_document_marker(const platform::DocumentMarkers& markers, const std::string& path,
                               const DocumentMarker& earlier) {
    // Creation stays off so that a file which lost its id shows up as a difference instead of
    // being given a new one.
    FC_TRY(const auto now, read_document_marker(markers, path, false));
    if (!same_marker(now, earlier)) {
        return fail(continuity_conflict_error());
    }
    return {};
}

bool same_marker(const DocumentMarker& a, const DocumentMarker& b) {
    return a.volume == b.volume && a.size == b.size && a.modified_at == b.modified_at &&
           a.identity == b.identity && a.identity_prefix == b.identity_prefix &&
           a.present == b.present && (!a.present || a.anchor == b.anchor);
}

std::string volume_text(const DocumentMarker& marker) {
    return std::to_string(marker.volume);
}

std::vector<uint8_t> anchor_blob(const DocumentMarker& marker) {
    return {marker.anchor.begin(), marker.anchor.end()};
}

}  // namespace ferncrest::core
