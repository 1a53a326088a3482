#include "TamLib/ModelFormat.h"

#include "VekBase/Format.h"
#include "VekBase/StringVal.h"

#include <cctype>
#include <utility>

namespace Tamv6m2p4i30t0 {

namespace {
bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
} // namespace

ReadContext::ReadContext(std::istream& in, ModelFormat::Format format, Vek_1_1::String fileName)
    : m_in(in), m_format(format), m_fileName(std::move(fileName))
{
}

int ReadContext::peek() { return m_in.peek(); }

int ReadContext::get()
{
    const int c = m_in.get();
    if (c == '\n') ++m_line;
    return c;
}

void ReadContext::skipBlanks()
{
    while (isBlank(peek())) get();
}

bool ReadContext::skipPast(char c)
{
    for (int x = get(); x != EOF; x = get())
        if (x == c) return true;
    return false;
}

int ReadContext::fail(int code, const std::string& message)
{
    if (m_error == 0) {
        m_error = code;
        m_message = m_fileName.stringAnsi() + ":" + std::to_string(m_line) + ": " + message;
    }
    return m_error;
}

bool ReadContext::enterBlock()
{
    if (m_depth >= kMaxDepth) {
        fail(IOMessages::Malformed, "objects nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return false;
    }
    ++m_depth;
    return true;
}

std::string ReadContext::getKeyword()
{
    if (!m_propagated.empty()) return std::exchange(m_propagated, std::string());
    if (failed()) return {};
    skipBlanks();
    if (peek() == EOF) return {};
    std::string kw;
    if (m_format == ModelFormat::Tagged) {
        if (get() != '<') {
            fail(IOMessages::Malformed, "expected '<'");
            return {};
        }
        if (peek() == '/') {
            get();
            m_closingName.clear();
            for (int c = get(); c != '>'; c = get()) {
                if (c == EOF) {
                    fail(IOMessages::Truncated, "input ends inside a closing tag");
                    return {};
                }
                m_closingName += static_cast<char>(c);
            }
            return "/";
        }
        while (peek() != EOF && !isBlank(peek()) && peek() != '>' && peek() != '<') kw += static_cast<char>(get());
        if (kw.empty()) fail(IOMessages::Malformed, "empty tag");
        return kw;
    }
    while (peek() != EOF && !isBlank(peek())) kw += static_cast<char>(get());
    return kw;
}

bool ReadContext::endHeader()
{
    if (m_format != ModelFormat::Tagged) return !failed();
    skipBlanks();
    if (get() != '>') return fail(IOMessages::Malformed, "expected '>'"), false;
    return true;
}

bool ReadContext::closeEntry(std::string_view keyword)
{
    if (m_format != ModelFormat::Tagged) return !failed();
    const std::string kw = getKeyword();
    if (kw != "/" || m_closingName != keyword) {
        if (!failed()) fail(IOMessages::Malformed, "expected </" + std::string(keyword) + ">");
        return false;
    }
    return true;
}

bool ReadContext::readWord(std::string& out)
{
    if (failed()) return false;
    skipBlanks();
    out.clear();
    while (peek() != EOF && !isBlank(peek())) {
        if (m_format == ModelFormat::Tagged && (peek() == '<' || peek() == '>')) break;
        out += static_cast<char>(get());
    }
    if (out.empty()) {
        fail(peek() == EOF ? IOMessages::Truncated : IOMessages::Malformed,
             peek() == EOF ? "input ends where a value was expected" : "a value is missing");
        return false;
    }
    return true;
}

bool ReadContext::readInt(std::int64_t& out)
{
    std::string w;
    if (!readWord(w)) return false;
    if (!Vek_1_1::parseNumber(w, out)) return fail(IOMessages::Malformed, "expected an integer, found '" + w + "'"), false;
    return true;
}

bool ReadContext::readUInt(std::uint64_t& out)
{
    std::string w;
    if (!readWord(w)) return false;
    if (w.empty() || w[0] == '-' || !Vek_1_1::parseNumber(w, out))
        return fail(IOMessages::Malformed, "expected an unsigned integer, found '" + w + "'"), false;
    return true;
}

bool ReadContext::readDouble(double& out)
{
    std::string w;
    if (!readWord(w)) return false;
    if (!Vek_1_1::parseNumber(w, out)) return fail(IOMessages::Malformed, "expected a number, found '" + w + "'"), false;
    return true;
}

bool ReadContext::readBool(bool& out)
{
    std::string w;
    if (!readWord(w)) return false;
    if (w == "true") return out = true, true;
    if (w == "false") return out = false, true;
    return fail(IOMessages::Malformed, "expected true or false, found '" + w + "'"), false;
}

bool ReadContext::readString(Vek_1_1::String& out)
{
    if (failed()) return false;
    skipBlanks();
    if (peek() != '"') {
        std::string w;
        if (!readWord(w)) return false;
        if (w != "null") return fail(IOMessages::Malformed, "expected a quoted text, found '" + w + "'"), false;
        out = Vek_1_1::String();
        return true;
    }
    get();
    std::string utf8;
    for (;;) {
        int c = get();
        if (c == EOF) return fail(IOMessages::Truncated, "input ends inside a text"), false;
        if (c == '"') break;
        if (c != '\\') {
            utf8 += static_cast<char>(c);
            continue;
        }
        c = get();
        switch (c) {
        case '\\': utf8 += '\\'; break;
        case '"': utf8 += '"'; break;
        case 'n': utf8 += '\n'; break;
        case 'r': utf8 += '\r'; break;
        case 't': utf8 += '\t'; break;
        case 'u': {
            if (get() != '{') return fail(IOMessages::Malformed, "bad \\u escape"), false;
            std::string hex;
            for (c = get(); c != '}'; c = get()) {
                if (c == EOF || !std::isxdigit(c) || hex.size() > 8) return fail(IOMessages::Malformed, "bad \\u escape"), false;
                hex += static_cast<char>(c);
            }
            if (hex.empty()) return fail(IOMessages::Malformed, "bad \\u escape"), false;
            const unsigned long cp = std::stoul(hex, nullptr, 16);
            if (cp > 0x10FFFF) return fail(IOMessages::Malformed, "bad \\u escape"), false;
            utf8 += Vek_1_1::wideToUtf8(std::wstring(1, static_cast<wchar_t>(cp)));
            break;
        }
        default: return fail(c == EOF ? IOMessages::Truncated : IOMessages::Malformed, "bad escape in a text"), false;
        }
    }
    out = Vek_1_1::String(std::string_view(utf8));
    return true;
}

WriteContext::WriteContext(std::ostream& out, ModelFormat::Format format, bool writeDefaults)
    : m_out(out), m_format(format), m_writeDefaults(writeDefaults)
{
}

void WriteContext::beginEntry(std::string_view keyword)
{
    m_out << '\n';
    if (m_format == ModelFormat::Tagged) m_out << '<';
    m_out << keyword;
}

void WriteContext::endHeader()
{
    if (m_format == ModelFormat::Tagged) m_out << '>';
}

void WriteContext::endEntry(std::string_view keyword)
{
    if (m_format == ModelFormat::Tagged) m_out << "</" << keyword << '>';
}

void WriteContext::endBlock(std::string_view keyword)
{
    if (m_format == ModelFormat::Tagged)
        m_out << "\n</" << keyword << '>';
    else
        m_out << "\n}";
}

void WriteContext::writeWord(std::string_view word) { m_out << ' ' << word; }
void WriteContext::writeInt(std::int64_t v) { m_out << ' ' << v; }
void WriteContext::writeUInt(std::uint64_t v) { m_out << ' ' << v; }
void WriteContext::writeDouble(double v) { m_out << ' ' << Vek_1_1::numberText(v); }
void WriteContext::writeBool(bool v) { m_out << (v ? " true" : " false"); }

void WriteContext::writeString(const Vek_1_1::String& v)
{
    if (v.isNull()) {
        m_out << " null";
        return;
    }
    m_out << " \"";
    for (wchar_t c : v.view()) {
        switch (c) {
        case L'\\': m_out << "\\\\"; break;
        case L'"': m_out << "\\\""; break;
        case L'\n': m_out << "\\n"; break;
        case L'\r': m_out << "\\r"; break;
        case L'\t': m_out << "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(c));
                m_out << buf;
            } else {
                m_out << Vek_1_1::wideToUtf8(std::wstring_view(&c, 1));
            }
        }
    }
    m_out << '"';
}

} // namespace Tamv6m2p4i30t0
