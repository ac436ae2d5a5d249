// Reads valgrind's XML report and fails on what is ours to mend: a definite leak, or any memory
// error, whose stack passes through a source file under the given folder. What Qt, fontconfig or an
// ODBC driver leak on their own is left to them (and listed as such).

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

struct Error
{
    QString kind;
    QString what;
    QStringList frames;
    bool ours = false;
};

QList<Error> readErrors(QFile& file, const QString& sourceRoot, bool* whole)
{
    QList<Error> errors;
    QXmlStreamReader xml(&file);
    Error current;
    QString fn, dir, name, line, obj;
    bool inError = false;
    int depth = 0; // of <stack> inside the error: only the first stack is the error's own
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto tag = xml.name();
            if (tag == u"error") {
                current = {};
                inError = true;
                depth = 0;
            } else if (!inError) {
                continue;
            } else if (tag == u"kind") {
                current.kind = xml.readElementText();
            } else if (tag == u"text" || (tag == u"what" && current.what.isEmpty())) {
                current.what = xml.readElementText();
            } else if (tag == u"stack") {
                ++depth;
            } else if (tag == u"frame") {
                fn = dir = name = line = obj = QString();
            } else if (tag == u"fn") {
                fn = xml.readElementText();
            } else if (tag == u"dir") {
                dir = xml.readElementText();
            } else if (tag == u"file") {
                name = xml.readElementText();
            } else if (tag == u"line") {
                line = xml.readElementText();
            } else if (tag == u"obj") {
                obj = xml.readElementText();
            }
        } else if (xml.isEndElement()) {
            const auto tag = xml.name();
            if (tag == u"frame" && inError) {
                const bool ours = !dir.isEmpty() && (dir + "/").startsWith(sourceRoot);
                current.ours = current.ours || ours;
                current.frames << QStringLiteral("%1 %2 (%3)")
                                      .arg(ours ? "*" : " ", fn.isEmpty() ? QStringLiteral("???") : fn,
                                          name.isEmpty() ? obj : dir + "/" + name + ":" + line);
            } else if (tag == u"error") {
                errors << current;
                inError = false;
            }
        }
    }
    *whole = !xml.hasError();
    if (xml.hasError())
        std::fprintf(stderr, "memcheck: the report is not whole: %s\n", qPrintable(xml.errorString()));
    return errors;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: %s VALGRIND_XML SOURCE_ROOT\n", argv[0]);
        return 2;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) {
        std::fprintf(stderr, "memcheck: no report in %s\n", qPrintable(args[1]));
        return 2;
    }
    const QString root = args[2].endsWith('/') ? args[2] : args[2] + "/";
    bool whole = false;
    const QList<Error> errors = readErrors(file, root, &whole);

    int ours = 0;
    int theirs = 0;
    for (const Error& e : errors) {
        const bool leak = e.kind.startsWith("Leak_");
        if (leak && e.kind != "Leak_DefinitelyLost")
            continue;
        if (!e.ours) {
            ++theirs;
            continue;
        }
        ++ours;
        std::printf("memcheck: %s: %s\n", qPrintable(e.kind), qPrintable(e.what));
        for (const QString& frame : e.frames)
            std::printf("    %s\n", qPrintable(frame));
    }
    std::printf("memcheck: %d error(s) of ours, %d of others left unsuppressed\n", ours, theirs);
    if (!whole)
        return 2;
    return ours == 0 ? 0 : 1;
}
