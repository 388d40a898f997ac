/*
 * Opens a checkpoint index, keeps its entries in memory and serves single variables from the data
 * shards on request. The index is walked once in open(), which records the shard count and one
 * entry per key; the lookups that follow use only that map. read() and read_string() find the
 * entry and hand it to read_bytes(), which picks the shard file, seeks to the entry's offset and
 * reads its bytes. read() then copies them into a typed tensor, while read_string() decodes a
 * length-prefixed string.
 */
#include "vision/tensorflow/runtime/checkpoint.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include <leveldb/env.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/table.h>

#include "vision/tensorflow/runtime/crc32c.h"

namespace quill::tf {

namespace {
// Both numbers are zero-padded to five digits, so shard 0 of 1 gives the suffix
// ".data-00000-of-00001".
std::string shard_name(const std::string& prefix, int shard, int num_shards) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".data-%05d-of-%05d", shard, num_shards);
    return prefix + suffix;
}
}  // namespace

Result<Checkpoint> Checkpoint::open(const std::string& prefix) {
    const std::string index_path = prefix + ".index";
    leveldb::Env* env = leveldb::Env::Default();
    std::uint64_t file_size = 0;
    // The size is needed by Table::Open, which finds the table's footer by counting back from the
    // end of the file.
    if (!env->GetFileSize(index_path, &file_size).ok()) return fail("Variables index not found: " + index_path);
    leveldb::RandomAccessFile* raw_file = nullptr;
    if (auto s = env->NewRandomAccessFile(index_path, &raw_file); !s.ok()) {
        return fail("Cannot open variables index " + index_path + ": " + s.ToString());
    }
    // The table reads through this file without owning it. Declaring file, table and iterator in
    // this order makes them go away in reverse, so nothing outlives what it reads from.
    std::unique_ptr<leveldb::RandomAccessFile> file(raw_file);
    leveldb::Table* raw_table = nullptr;
    if (auto s = leveldb::Table::Open(leveldb::Options(), file.get(), file_size, &raw_table); !s.ok()) {
        return fail("Variables index " + index_path + " is not a valid table: " + s.ToString());
    }
    std::unique_ptr<leveldb::Table> table(raw_table);

    Checkpoint checkpoint;
    checkpoint.prefix_ = prefix;
    leveldb::ReadOptions read_options;
    read_options.verify_checksums = true;
    std::unique_ptr<leveldb::Iterator> it(table->NewIterator(read_options));
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
        const std::string key = it->key().ToString();
        // The empty key holds the bundle header and not a variable. It sorts before every other
        // key, so the header is handled first.
        if (key.empty()) {
            tfproto::BundleHeaderProto header;
            if (!header.ParseFromArray(it->value().data(), static_cast<int>(it->value().size()))) {
                return fail("Variables index " + index_path + " has an unreadable header");
            }
            if (header.endianness() != tfproto::BundleHeaderProto::LITTLE) {
                return fail("Big-endian checkpoints are not supported: " + index_path);
            }
            // A header count of zero still yields one shard, which keeps shard id 0 acceptable to
            // read_bytes().
            checkpoint.num_shards_ = std::max(1, header.num_shards());
            continue;
        }
        tfproto::BundleEntryProto entry;
        if (!entry.ParseFromArray(it->value().data(), static_cast<int>(it->value().size()))) {
            return fail("Variables index " + index_path + " has an unreadable entry '" + key + "'");
        }
        checkpoint.entries_.emplace(key, std::move(entry));
    }
    // Valid() turns false at the end of the table and also on a read error, so only the status
    // tells a complete index from one cut short.
    if (!it->status().ok()) return fail("Variables index " + index_path + " is corrupt: " + it->status().ToString());
    return checkpoint;
}

Result<std::string> Checkpoint::read_bytes(const std::string& key, const tfproto::BundleEntryProto& entry, bool verify) const {
    // Shard ids run from 0 to num_shards_ - 1. Negative offsets and sizes are refused before the
    // size is cast to an unsigned type below.
    if (entry.shard_id() < 0 || entry.shard_id() >= num_shards_ || entry.offset() < 0 || entry.size() < 0) {
        return fail("Checkpoint entry '" + key + "' points outside the data files");
    }
    const std::string path = shard_name(prefix_, entry.shard_id(), num_shards_);
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("Checkpoint data file not found: " + path);
    std::string bytes(static_cast<std::size_t>(entry.size()), '\0');
    in.seekg(entry.offset());
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A short read sets the stream's fail state, so this also catches an entry that runs past the
    // end of the shard.
    if (!in) return fail("Checkpoint data file " + path + " is too short for '" + key + "'");
    const auto crc = crc32c(std::as_bytes(std::span<const char>(bytes.data(), bytes.size())));
    // The index stores the CRC in masked form, so the computed one is masked before comparing.
    if (verify && mask_crc(crc) != entry.crc32c()) {
        return fail("Checksum mismatch for checkpoint entry '" + key + "' (stored " + std::to_string(entry.crc32c()) + ", computed " + std::to_string(mask_crc(crc)) + ")");
    }
    return bytes;
}

Result<Tensor> Checkpoint::read(const std::string& key) const {
    auto found = entries_.find(key);
    if (found == entries_.end()) return fail("Variable '" + key + "' not found in the checkpoint");
    const auto& entry = found->second;
    auto dtype = dtype_from_proto(entry.dtype());
    if (!dtype) return fail("Variable '" + key + "': " + dtype.error().message);
    auto shape = shape_from_proto(entry.shape());
    if (!shape) return fail(shape.error());
    Tensor tensor(*dtype, *shape);
    // The size must match what dtype and shape imply, because the memcpy below copies the entry's
    // byte count into a buffer sized from the shape.
    if (static_cast<std::int64_t>(tensor.byte_size()) != entry.size()) {
        return fail("Variable '" + key + "' has " + std::to_string(entry.size()) + " bytes for shape " +
                    shape_string(*shape));
    }
    auto bytes = read_bytes(key, entry, true);
    if (!bytes) return fail(bytes.error());
    std::memcpy(tensor.bytes(), bytes->data(), bytes->size());
    return tensor;
}

Result<std::string> Checkpoint::read_string(const std::string& key) const {
    auto found = entries_.find(key);
    if (found == entries_.end()) return fail("Entry '" + key + "' not found in the checkpoint");
    if (found->second.dtype() != tfproto::DT_STRING) return fail("Entry '" + key + "' is not a string");
    auto bytes = read_bytes(key, found->second, false);
    if (!bytes) return fail(bytes.error());
    // One element: varint64 length, a 4-byte checksum of the lengths, the bytes.
    // (String entries are checked by parsing, not by the entry checksum.)
    std::uint64_t length = 0;
    std::size_t pos = 0;
    // Seven bits per byte, lowest group first, with the top bit marking that more follow. Bytes AC
    // 02 give 0x2C + (2 << 7) = 300. The shift limit stops after ten bytes.
    for (int shift = 0; pos < bytes->size() && shift < 64; shift += 7) {
        const auto b = static_cast<std::uint8_t>((*bytes)[pos++]);
        length |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
    }
    pos += 4;
    // Testing pos first keeps the unsigned subtraction from wrapping. A varint that runs to the
    // end of the data also lands here, since pos is then four past the size.
    if (pos > bytes->size() || length > bytes->size() - pos) return fail("Entry '" + key + "' is truncated");
    return bytes->substr(pos, static_cast<std::size_t>(length));
}

}  // namespace quill::tf
