#include "platform/fake/fake_file_system.h"

#include "platform/failure.h"

namespace ordovane::platform {

FakeFileSystem::FakeFileSystem() {
    Node root;
    root.kind = Kind::Folder;
    root.attributes = file_attribute::directory;
    root.id = nextId_++;
    nodes_[QStringLiteral("/")] = root;
}

QString FakeFileSystem::clean(const QString& path) {
    QString out;
    for (const QChar c : path) {
        if (c == QLatin1Char('/') && out.endsWith(QLatin1Char('/'))) continue;
        out += c;
    }
    while (out.size() > 1 && out.endsWith(QLatin1Char('/'))) out.chop(1);
    return out;
}

QString FakeFileSystem::parentOf(const QString& path) {
    const auto slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString FakeFileSystem::nameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString FakeFileSystem::resolve(const QString& path) const {
    const QString cleaned = clean(path);
    if (!cleaned.startsWith(QLatin1Char('/'))) return {};
    QString current = QStringLiteral("/");
    for (const auto& part : cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString next = current == QLatin1String("/") ? current + part : current + QLatin1Char('/') + part;
        for (int hops = 0;; ++hops) {
            const auto found = nodes_.find(next);
            if (found == nodes_.end() || hops > 40) return {};
            if (found->second.kind != Kind::Link) break;
            next = clean(found->second.target);
        }
        current = next;
    }
    return current;
}

void FakeFileSystem::add(const QString& path, Node node) {
    const QString cleaned = clean(path);
    const auto existing = nodes_.find(cleaned);
    if (existing != nodes_.end() && existing->second.kind == Kind::Folder && node.kind == Kind::Folder) {
        existing->second.attributes = node.attributes;  // a folder keeps its contents
        return;
    }
    const QString parent = parentOf(cleaned);
    if (!nodes_.count(parent)) addFolder(parent);
    node.id = nextId_++;
    if (!nodes_.count(cleaned)) nodes_[parent].children << nameOf(cleaned);
    nodes_[cleaned] = std::move(node);
}

void FakeFileSystem::addFolder(const QString& path, std::uint32_t attributes) {
    Node node;
    node.kind = Kind::Folder;
    node.attributes = attributes;
    add(path, node);
}

void FakeFileSystem::addFile(const QString& path, std::uint32_t attributes, QByteArray content) {
    Node node;
    node.attributes = attributes;
    node.content = std::move(content);
    add(path, node);
}

void FakeFileSystem::addFolderLink(const QString& path, const QString& target) {
    Node node;
    node.kind = Kind::Link;
    node.target = target;
    add(path, node);
}

void FakeFileSystem::addSpecial(const QString& path) {
    Node node;
    node.kind = Kind::Special;
    add(path, node);
}

void FakeFileSystem::failListing(const QString& folder, int number) { nodes_[resolve(folder)].failure = number; }

bool FakeFileSystem::exists(const QString& path) const { return !resolve(path).isEmpty(); }

QByteArray FakeFileSystem::content(const QString& path) const {
    const QString real = resolve(path);
    return real.isEmpty() ? QByteArray() : nodes_.at(real).content;
}

std::optional<std::uint32_t> FakeFileSystem::attributes(const QString& path) {
    const QString real = resolve(path);
    if (real.isEmpty()) return std::nullopt;
    std::uint32_t result = nodes_.at(real).attributes;
    const auto own = nodes_.find(clean(path));
    if (own != nodes_.end() && own->second.kind == Kind::Link) result |= file_attribute::reparse_point;
    return result;
}

bool FakeFileSystem::isRegularFile(const QString& path) {
    const QString real = resolve(path);
    return !real.isEmpty() && nodes_.at(real).kind == Kind::File;
}

std::optional<QDateTime> FakeFileSystem::lastModified(const QString& path) {
    if (resolve(path).isEmpty()) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(1600000000);
}

bool FakeFileSystem::copyFile(const QString& source, const QString& destination, CopyKind kind) {
    if (!isRegularFile(source)) return false;
    const QString folder = resolve(parentOf(clean(destination)));
    if (folder.isEmpty() || nodes_.at(folder).kind != Kind::Folder) return false;
    const QString target = clean(destination);
    if (nodes_.count(target) && nodes_.at(target).kind != Kind::File) return false;
    addFile(target, file_attribute::archive, content(source));
    copies.emplace_back(target, kind);
    return true;
}

bool FakeFileSystem::deleteFile(const QString& path) {
    const auto found = nodes_.find(clean(path));
    if (found == nodes_.end() || found->second.kind != Kind::File) return false;
    if (found->second.attributes & file_attribute::read_only) return false;
    return forceDeleteFile(path);
}

bool FakeFileSystem::forceDeleteFile(const QString& path) {
    const QString cleaned = clean(path);
    const auto found = nodes_.find(cleaned);
    if (found == nodes_.end() || found->second.kind != Kind::File) return false;
    nodes_.erase(found);
    nodes_[parentOf(cleaned)].children.removeAll(nameOf(cleaned));
    return true;
}

std::vector<DirectoryEntry> FakeFileSystem::listFolder(const QString& folder) {
    ++listings;
    const QString real = resolve(folder);
    if (real.isEmpty() || nodes_.at(real).kind != Kind::Folder)
        throw Failure(failure_number::path_not_found, QStringLiteral("Path not found"));
    const Node& node = nodes_.at(real);
    if (node.failure != 0) throw Failure(node.failure, QStringLiteral("Permission denied"));
    std::vector<DirectoryEntry> entries;
    const QString prefix = real == QLatin1String("/") ? real : real + QLatin1Char('/');
    for (const auto& name : node.children) entries.push_back({name, attributes(prefix + name).value_or(0)});
    return entries;
}

bool FakeFileSystem::isRootFolder(const QString& folder) { return resolve(folder) == QLatin1String("/"); }

std::optional<FolderIdentity> FakeFileSystem::folderIdentity(const QString& folder) {
    const QString real = resolve(folder);
    if (real.isEmpty() || nodes_.at(real).kind != Kind::Folder) return std::nullopt;
    return FolderIdentity{1, nodes_.at(real).id};
}

}  // namespace ordovane::platform
