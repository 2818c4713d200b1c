#pragma once
// Where the writers put what they make: piece by piece, so a message of any size is passed on as
// it is made instead of being held whole a second time.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kevo {

using MailSink = std::function<void(std::string_view)>;

// Small pieces gathered into blocks before they go to the sink; a large piece goes as it is.
class BlockWriter {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    explicit BlockWriter(const MailSink& sink) : m_sink(sink) {}
    ~BlockWriter() { Flush(); }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    void Add(std::string_view piece) {
        if (piece.size() >= kBlock) {
            Flush();
            m_sink(piece);
            return;
        }
        m_buffer += piece;
        if (m_buffer.size() >= kBlock)
            Flush();
    }
    BlockWriter& operator+=(std::string_view piece) {
        Add(piece);
        return *this;
    }
    BlockWriter& operator+=(char c) {
        Add(std::string_view(&c, 1));
        return *this;
    }
    void Flush() {
        if (!m_buffer.empty())
            m_sink(m_buffer);
        m_buffer.clear();
    }

private:
    const MailSink& m_sink;
    std::string m_buffer;
};

} // namespace kevo
