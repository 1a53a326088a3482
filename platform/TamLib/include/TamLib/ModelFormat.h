// Read and write contexts of the host model formats 0, 1 and 2.
//
// Grammar (SP = one blank, NL = line feed; blanks and line feeds between
// tokens are free when reading):
//
//   container (0, 1) := NL "O" SP class  entry*  NL "}"
//   container (2)    := NL "<O" SP class ">"  entry*  NL "</O>"
//   entry            := attribute | field | child | element
//   attribute (0)    := NL "A" SP type SP name SP flags  [NL "value" SP value]  NL "}"
//   attribute (1)    := NL "A" SP type SP name SP flags SP value
//   attribute (2)    := NL "<A" SP type SP name SP flags ">" ["<value>" SP value SP "</value>"] "</A>"
//   field            := NL "F" SP flags SP name  container  [NL "}"]      (2: "<F ...>" container "</F>")
//   child            := NL "C" SP flags  container  [NL "}"]              (2: "<C ...>" container "</C>")
//   element          := a keyword a class reads itself (for example "<FeaturesData> 1 0 </FeaturesData>")
//
//   class, type, flags: the class name and decimal numbers; name: a string.
//   value: by type code (HostValues.h AttrType): integers in decimal, doubles
//   in their shortest exact text ("inf", "-inf", "nan" allowed), bools "true"/
//   "false", strings quoted ("...", escapes \\ \" \n \r \t and \u{hex}, UTF-8
//   otherwise) or the bare word null, vectors as their components, Mat4d as
//   16 numbers column by column, Uuid as its 8-4-4-4-12 text, lists as a
//   count followed by the elements.
//
// A value that is zero (0, false, null string, empty list, zero vector, nil
// Uuid) is written in formats 0 and 2 only when the context asks for default
// values; reading an attribute block without a value gives zero.
//
// Keywords: in formats 0 and 1 a keyword is a run of non-blank characters and
// "}" ends a block. In format 2 a keyword is the name after "<" (the stream
// then stands right after the name, before ">"); any closing tag "</name>"
// reads as the end-of-block keyword "/" (closingName() tells its name).
//
// Nesting: object blocks inside fields and children are nested at most
// ReadContext::kMaxDepth levels below the outermost block; deeper input is
// malformed (so damaged or hostile input cannot exhaust the stack).
//
// Errors: the first failure is kept with the file name and line
// ("file:line: message") and returned as an IOMessages code.
#pragma once

#include "TamLib/HostValues.h"
#include "TamLib/IOMessages.h"
#include "VekBase/String.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace Tamv6m2p4i30t0 {

class ReadContext {
public:
    static constexpr int kMaxDepth = 256;

    ReadContext(std::istream& in, ModelFormat::Format format, Vek_1_1::String fileName = Vek_1_1::String(L"<stream>"));

    ModelFormat::Format format() const { return m_format; }
    char endOfBlockChar() const { return m_format == ModelFormat::Tagged ? '/' : '}'; }
    bool isEndOfBlock(std::string_view keyword) const { return keyword.size() == 1 && keyword[0] == endOfBlockChar(); }
    const Vek_1_1::String& fileName() const { return m_fileName; }
    int line() const { return m_line; }
    // The input holds the one block and nothing after it but blanks: the
    // reader of the block refuses text after it before it changes anything.
    void setWholeInput(bool whole) { m_wholeInput = whole; }
    bool wholeInput() const { return m_wholeInput; }

    // The next keyword; empty at the end of the input (or after an error).
    std::string getKeyword();
    const std::string& closingName() const { return m_closingName; }
    // A keyword handed back to the enclosing reader.
    void setPropagateKeyword(std::string keyword) { m_propagated = std::move(keyword); }

    // A reader enters each nested object block before reading its body and
    // leaves it after. False (after recording an error) beyond kMaxDepth.
    bool enterBlock();
    void leaveBlock() { --m_depth; }

    // Format 2: consumes blanks and the ">" that ends a tag; others: nothing.
    bool endHeader();
    // Format 2: consumes "</keyword>"; others: nothing.
    bool closeEntry(std::string_view keyword);

    // Values. Each returns false (after recording an error) when the input
    // does not hold one.
    bool readWord(std::string& out);  // a run of non-blank characters (format 2: stops at '<' and '>')
    bool readInt(std::int64_t& out);
    bool readUInt(std::uint64_t& out);
    bool readDouble(double& out);
    bool readBool(bool& out);
    bool readString(Vek_1_1::String& out);

    // Low-level access for elements that read their own syntax.
    int peek();
    int get();
    void skipBlanks();
    // Skips up to and including the first `c`; false at the end of the input.
    bool skipPast(char c);

    int fail(int code, const std::string& message);
    int error() const { return m_error; }
    bool failed() const { return m_error != 0; }
    const std::string& errorMessage() const { return m_message; }

private:
    std::istream& m_in;
    ModelFormat::Format m_format;
    Vek_1_1::String m_fileName;
    int m_line = 1;
    int m_depth = 0;
    bool m_wholeInput = false;
    int m_error = 0;
    std::string m_message;
    std::string m_propagated;
    std::string m_closingName;
};

class WriteContext {
public:
    WriteContext(std::ostream& out, ModelFormat::Format format, bool writeDefaults = false);

    ModelFormat::Format format() const { return m_format; }
    bool writeDefaults() const { return m_writeDefaults; }
    std::ostream& stream() { return m_out; }
    bool good() const { return m_out.good(); }

    // NL + keyword (format 2: NL "<" keyword).
    void beginEntry(std::string_view keyword);
    void endHeader();                       // format 2: ">"
    void endEntry(std::string_view keyword); // format 2: "</keyword>"
    // Ends a block: formats 0 and 1 NL "}", format 2 NL "</keyword>".
    void endBlock(std::string_view keyword);
    // One blank, then the value.
    void writeWord(std::string_view word);
    void writeInt(std::int64_t v);
    void writeUInt(std::uint64_t v);
    void writeDouble(double v);
    void writeBool(bool v);
    void writeString(const Vek_1_1::String& v);

private:
    std::ostream& m_out;
    ModelFormat::Format m_format;
    bool m_writeDefaults;
};

} // namespace Tamv6m2p4i30t0
