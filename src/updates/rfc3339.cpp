#include "updates/rfc3339.h"

#include <cstddef>

namespace talvane::updates {
namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    // Exactly `count` digits as a number, or -1.
    int digits(std::size_t count) {
        if (m_text.size() - m_at < count) return -1;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = m_text[m_at + i];
            if (c < '0' || c > '9') return -1;
            value = value * 10 + (c - '0');
        }
        m_at += count;
        return value;
    }

    bool take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    bool take_either(char a, char b) { return take(a) || take(b); }

    bool peek_digit() const { return m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9'; }
    void skip() { ++m_at; }
    bool done() const { return m_at == m_text.size(); }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
    Reader r(text);
    const int year = r.digits(4);
    if (year < 0 || !r.take('-')) return false;
    const int month = r.digits(2);
    if (month < 1 || month > 12 || !r.take('-')) return false;
    const int day = r.digits(2);
    if (day < 1 || day > days_in_month(year, month)) return false;
    if (!r.take_either('T', 't')) return false;
    const int hour = r.digits(2);
    if (hour < 0 || hour > 23 || !r.take(':')) return false;
    const int minute = r.digits(2);
    if (minute < 0 || minute > 59 || !r.take(':')) return false;
    const int second = r.digits(2);
    if (second < 0 || second > 60) return false;
    if (r.take('.')) {
        if (!r.peek_digit()) return false;
        while (r.peek_digit()) r.skip();
    }
    if (!r.take_either('Z', 'z')) {
        if (!r.take_either('+', '-')) return false;
        const int offset_hour = r.digits(2);
        if (offset_hour < 0 || offset_hour > 23 || !r.take(':')) return false;
        const int offset_minute = r.digits(2);
        if (offset_minute < 0 || offset_minute > 59) return false;
    }
    return r.done();
}

}  // namespace talvane::updates
