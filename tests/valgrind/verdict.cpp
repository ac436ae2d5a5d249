// Reads valgrind's XML report and fails on what is ours to mend: a definite leak, or any memory
// error, whose stack passes through a source file under the given folder. What Qt, fontconfig or an
// ODBC driver leak on their own is left to them (and listed as such).

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Error
{
    std::string kind;
    std::string what;
    std::vector<std::string> frames;
    bool ours = false;
};

// The character data of valgrind's XML: its five entities and numeric references.
std::string decoded(const std::string& text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::size_t end = text[at] == '&' ? text.find(';', at) : std::string::npos;
        if (end == std::string::npos) {
            out += text[at];
            continue;
        }
        const std::string entity = text.substr(at + 1, end - at - 1);
        if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "amp")
            out += '&';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.size() > 1 && entity[0] == '#')
            out += static_cast<char>(std::stoi(entity.substr(1)));
        else
            out += text.substr(at, end - at + 1);
        at = end;
    }
    return out;
}

// The report's elements as a stream of start tags, end tags and texts; `whole` is false when the
// report stops inside an element (valgrind was killed) or its tags do not match.
class Reader
{
public:
    explicit Reader(std::string xml)
        : m_xml(std::move(xml))
    {
    }

    enum class Token { start, end, text, done };

    Token next()
    {
        for (;;) {
            if (m_at >= m_xml.size()) {
                m_whole = m_whole && m_open.empty() && m_sawRoot;
                return Token::done;
            }
            if (m_xml[m_at] != '<') {
                const std::size_t end = m_xml.find('<', m_at);
                m_text = decoded(m_xml.substr(m_at, end - m_at));
                m_at = end == std::string::npos ? m_xml.size() : end;
                return Token::text;
            }
            const bool declaration = m_xml.compare(m_at, 2, "<?") == 0;
            const bool comment = m_xml.compare(m_at, 4, "<!--") == 0;
            const std::size_t close = m_xml.find(comment ? "-->" : ">", m_at);
            if (close == std::string::npos) {
                m_whole = false;
                m_at = m_xml.size();
                return Token::done;
            }
            std::string tag = m_xml.substr(m_at + 1, close - m_at - 1);
            m_at = close + (comment ? 3 : 1);
            if (declaration || comment)
                continue;
            if (tag[0] == '/') {
                m_name = tag.substr(1);
                if (m_open.empty() || m_open.back() != m_name)
                    m_whole = false;
                else
                    m_open.pop_back();
                return Token::end;
            }
            m_name = tag.substr(0, tag.find_first_of(" \t\r\n/"));
            m_sawRoot = true;
            if (tag.back() != '/') // <name/> is whole in itself
                m_open.push_back(m_name);
            return Token::start;
        }
    }

    // The text up to the end of the element just started.
    std::string elementText()
    {
        std::string text;
        for (Token token = next(); token == Token::text; token = next())
            text += m_text;
        return text;
    }

    const std::string& name() const { return m_name; }
    bool whole() const { return m_whole; }

private:
    std::string m_xml;
    std::size_t m_at = 0;
    std::string m_name;
    std::string m_text;
    std::vector<std::string> m_open;
    bool m_sawRoot = false;
    bool m_whole = true;
};

std::vector<Error> readErrors(const std::string& xml, const std::string& sourceRoot, bool* whole)
{
    std::vector<Error> errors;
    Reader reader(xml);
    Error current;
    std::string fn, dir, name, line, obj;
    bool inError = false;
    for (Reader::Token token = reader.next(); token != Reader::Token::done; token = reader.next()) {
        const std::string tag = reader.name();
        if (token == Reader::Token::start) {
            if (tag == "error") {
                current = {};
                inError = true;
            } else if (!inError) {
                continue;
            } else if (tag == "kind") {
                current.kind = reader.elementText();
            } else if (tag == "text" || (tag == "what" && current.what.empty())) {
                current.what = reader.elementText();
            } else if (tag == "frame") {
                fn = dir = name = line = obj = std::string();
            } else if (tag == "fn") {
                fn = reader.elementText();
            } else if (tag == "dir") {
                dir = reader.elementText();
            } else if (tag == "file") {
                name = reader.elementText();
            } else if (tag == "line") {
                line = reader.elementText();
            } else if (tag == "obj") {
                obj = reader.elementText();
            }
        } else if (token == Reader::Token::end) {
            if (tag == "frame" && inError) {
                const bool ours = !dir.empty() && (dir + "/").rfind(sourceRoot, 0) == 0;
                current.ours = current.ours || ours;
                current.frames.push_back(std::string(ours ? "*" : " ") + " " + (fn.empty() ? "???" : fn) + " ("
                    + (name.empty() ? obj : dir + "/" + name + ":" + line) + ")");
            } else if (tag == "error") {
                errors.push_back(current);
                inError = false;
            }
        }
    }
    *whole = reader.whole();
    if (!*whole)
        std::fprintf(stderr, "memcheck: the report is not whole\n");
    return errors;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s VALGRIND_XML SOURCE_ROOT\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.is_open() || xml.empty()) {
        std::fprintf(stderr, "memcheck: no report in %s\n", argv[1]);
        return 2;
    }
    std::string root = argv[2];
    if (root.empty() || root.back() != '/')
        root += '/';
    bool whole = false;
    const std::vector<Error> errors = readErrors(xml, root, &whole);

    int ours = 0;
    int theirs = 0;
    for (const Error& e : errors) {
        const bool leak = e.kind.rfind("Leak_", 0) == 0;
        if (leak && e.kind != "Leak_DefinitelyLost")
            continue;
        if (!e.ours) {
            ++theirs;
            continue;
        }
        ++ours;
        std::printf("memcheck: %s: %s\n", e.kind.c_str(), e.what.c_str());
        for (const std::string& frame : e.frames)
            std::printf("    %s\n", frame.c_str());
    }
    std::printf("memcheck: %d error(s) of ours, %d of others left unsuppressed\n", ours, theirs);
    if (!whole)
        return 2;
    return ours == 0 ? 0 : 1;
}
