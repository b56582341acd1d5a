#pragma once
#include <QJsonValue>
#include <QStringView>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <utility>

// Numbers that come from outside (replies, files, records) reach integers only
// through here. A double is accepted when it is finite, whole and inside the
// target's range, with the bounds compared exactly: the upper bound is the power
// of two just past the maximum, which a double holds exactly, whereas the maximum
// itself (2^63 - 1, 2^64 - 1) rounds up to that power and lets it through.
// Fractions are refused, never truncated: 1.5 is not 1.
namespace CheckedNumber {

template <std::integral Int>
std::optional<Int> exactInteger(double d) {
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    constexpr int digits = std::numeric_limits<Int>::digits;  // value bits, sign excluded
    const double upper = std::ldexp(1.0, digits);               // exactly max + 1
    const double lower = std::numeric_limits<Int>::is_signed ? -upper : 0.0;  // exactly min
    if (d < lower || d >= upper) return std::nullopt;
    return static_cast<Int>(d);
}

// A JSON number that is a whole number the target type holds; nullopt for any
// other JSON type. The parser keeps a whole number that fits 64 bits as an exact
// integer (2^63 - 1 and 2^53 + 1 included); only that form is read without the
// detour through a double, which would round them.
template <std::integral Int>
std::optional<Int> fromJson(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    if (value.toVariant().metaType().id() == QMetaType::LongLong) {
        const qint64 n = value.toInteger();
        if (!std::in_range<Int>(n)) return std::nullopt;
        return static_cast<Int>(n);
    }
    return exactInteger<Int>(value.toDouble());
}

// A JSON number within [min, max] of Int and also within [low, high].
template <std::integral Int>
std::optional<Int> fromJson(const QJsonValue& value, Int low, Int high) {
    const auto n = fromJson<Int>(value);
    if (!n || *n < low || *n > high) return std::nullopt;
    return n;
}

// A finite double from JSON (NaN and infinities cannot come from JSON text, but
// can from other sources of QJsonValue).
inline std::optional<double> finiteFromJson(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// Decimal text of an integer ("-12", "18446744073709551615"), whole string, no
// spaces or signs beyond one leading minus; nullopt when out of range.
template <std::integral Int>
std::optional<Int> fromText(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (text[0] == u'-') {
        if (!std::numeric_limits<Int>::is_signed) return std::nullopt;
        negative = true;
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    using Wide = std::conditional_t<std::numeric_limits<Int>::is_signed, long long, unsigned long long>;
    using Magnitude = unsigned long long;
    const Magnitude limit = negative ? Magnitude(std::numeric_limits<Int>::max()) + 1
                                     : Magnitude(std::numeric_limits<Int>::max());
    Magnitude m = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const Magnitude digit = c - u'0';
        if (m > (limit - digit) / 10) return std::nullopt;
        m = m * 10 + digit;
    }
    if (!negative) return static_cast<Int>(m);
    if (m == Magnitude(std::numeric_limits<Int>::max()) + 1) return std::numeric_limits<Int>::min();
    return static_cast<Int>(-static_cast<Wide>(m));
}

}  // namespace CheckedNumber
