#!/usr/bin/env python3
"""The open check over small fixtures: each kind of open that can wait is found, the safe forms pass."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import check_opens  # noqa: E402

FOUND = [
    'std::ofstream out(path);',
    'std::wofstream out(path);',
    'std::basic_filebuf<char> buffer;',
    'std::filebuf buffer; buffer.open(path, std::ios::in);',
    'std::ifstream in(path);',
    'auto file = std::make_unique<QFile>(name);',
    'auto* file = new QFile(name);',
    'QImage image(name);',
    'const QPixmap picture = QPixmap(name);',
    'QImageReader reader(QStringLiteral("/tmp/a.png"));',
    'QMovie movie(name);',
    'std::filesystem::copy_file(from, to);',
    'QFile::copy(from, to);',
    'sqlite3_open(path, &db);',
    'sqlite3_open_v2(path, &db, flags, nullptr);',
    'int fd = ::open(path, flags);',
    'int fd = open(path, flags);',
    'return open(path, flags, 0600);',
    'int fd = ::open(path, O_RDONLY | O_EXCL);',
    'int fd = ::open(path, O_WRONLY | O_CREAT);',
    'HANDLE file = ::CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);',
]

PASSED = [
    'int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);',
    'int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);',
    'int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY);',
    'int fd = ::open(path, O_PATH);',
    'static OutsideFile open(const std::filesystem::path& file, Links links);',
    'Q_INVOKABLE QObject* open(QQuickItem* screen, bool finish);',
    'navigator.open(url, properties);',
    'QImage image(size, QImage::Format_ARGB32);',
    'QPixmap icon(":/icons/tray.png");',
]


def found(line):
    return list(check_opens.file_findings("app/fixture.cpp", "void f() {\n" + line + "\n}\n"))


def main():
    failures = [f"not found: {line}" for line in FOUND if not found(line)]
    failures += [f"reported though safe: {line}: {found(line)}" for line in PASSED if found(line)]

    # An allowed entry covers its whole call, never a longer one that starts the same.
    check_opens.ALLOWED.append(("app/fixture.cpp", "::open(path, flags)", "fixture"))
    if found("int fd = ::open(path, flags);"):
        failures.append("the allowed whole call is reported")
    check_opens.ALLOWED.append(("app/fixture.cpp", "::open(other, flags", "fixture"))
    if not found("int fd = ::open(other, flags, 0600);"):
        failures.append("an allowed entry let a longer call through")

    for failure in failures:
        print(failure)
    print(f"open check fixtures: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
