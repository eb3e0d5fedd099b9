#pragma once
// One MIT-SHM segment shared with the X server, and images read into it. Owns the System V
// segment, this process's attachment and the server's attachment; the destructor lets go of all
// three. The segment is marked for removal as soon as both sides are attached, so it disappears
// with the process whatever happens. Used by one capture thread with its own connection, which
// must outlive the segment.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/result.h"

namespace talvane::capture::x11 {

class ShmSegment {
public:
    static Result<std::unique_ptr<ShmSegment>> create(xcb_connection_t* connection, std::size_t bytes);
    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    std::size_t size() const { return m_size; }
    // Reads `width` by `height` pixels at (x, y) of `drawable` into the segment, in ZPixmap format
    // (4 bytes a pixel, rows of width × 4 bytes at depth 24 and 32).
    Result<const std::uint8_t*> read_image(xcb_drawable_t drawable, std::int16_t x, std::int16_t y,
                                           std::uint16_t width, std::uint16_t height);

private:
    ShmSegment(xcb_connection_t* connection, std::size_t size) : m_connection(connection), m_size(size) {}

    xcb_connection_t* m_connection;
    std::size_t m_size;
    int m_id = -1;
    void* m_address = nullptr;
    xcb_shm_seg_t m_server_segment = 0;
};

}  // namespace talvane::capture::x11
