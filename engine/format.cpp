#include "format.h"

namespace ordovane::engine {

namespace {

constexpr Layout kJet3{
    .page_size = 2048,
    .header_mask_size = 126,
    .password_size = 20,
    .sort_order_offset = 0x3A,
    .data_row_count = 8,
    .data_row_table = 10,
    .max_lval_row = 2032,
    .tdef_row_count = 12,
    .tdef_table_type = 20,
    .tdef_max_cols = 21,
    .tdef_var_cols = 23,
    .tdef_col_count = 25,
    .tdef_logical_index_count = 27,
    .tdef_physical_index_count = 31,
    .tdef_owned_map = 35,
    .tdef_free_map = 39,
    .tdef_index_counts = 43,
    .tdef_index_count_size = 8,
    .column_block_size = 18,
    .col_type = 0,
    .col_number = 1,
    .col_var_index = 3,
    .col_sort_or_code_page = 11,
    .col_precision = 11,
    .col_scale = 12,
    .col_flags = 13,
    .col_fixed_offset = 14,
    .col_length = 16,
    .name_length_size = 1,
    .physical_index_block_size = 39,
    .physical_index_skip = 0,
    .logical_index_block_size = 20,
    .logical_index_skip = 0,
    .row_column_count_size = 1,
    .row_var_offset_size = 1,
    .index_prev = 8,
    .index_next = 12,
    .index_tail = 16,
    .index_prefix = 20,
    .index_mask = 22,
    .index_mask_size = 226,
    .index_first_entry = 0xF8,
};

constexpr Layout kJet4{
    .page_size = 4096,
    .header_mask_size = 128,
    .password_size = 40,
    .sort_order_offset = 0x6E,
    .data_row_count = 12,
    .data_row_table = 14,
    .max_lval_row = 4076,
    .tdef_row_count = 16,
    .tdef_table_type = 40,
    .tdef_max_cols = 41,
    .tdef_var_cols = 43,
    .tdef_col_count = 45,
    .tdef_logical_index_count = 47,
    .tdef_physical_index_count = 51,
    .tdef_owned_map = 55,
    .tdef_free_map = 59,
    .tdef_index_counts = 63,
    .tdef_index_count_size = 12,
    .column_block_size = 25,
    .col_type = 0,
    .col_number = 5,
    .col_var_index = 7,
    .col_sort_or_code_page = 11,
    .col_precision = 11,
    .col_scale = 12,
    .col_flags = 15,
    .col_fixed_offset = 21,
    .col_length = 23,
    .name_length_size = 2,
    .physical_index_block_size = 52,
    .physical_index_skip = 4,
    .logical_index_block_size = 28,
    .logical_index_skip = 4,
    .row_column_count_size = 2,
    .row_var_offset_size = 2,
    .index_prev = 12,
    .index_next = 16,
    .index_tail = 20,
    .index_prefix = 24,
    .index_mask = 27,
    .index_mask_size = 453,
    .index_first_entry = 0x1E0,
};

}  // namespace

const Layout& jet3_layout() { return kJet3; }
const Layout& jet4_layout() { return kJet4; }

const char* version_name(Version v) {
    switch (v) {
    case Version::jet3: return "Jet3";
    case Version::jet4: return "Jet4";
    case Version::ace12: return "ACE12";
    case Version::ace14: return "ACE14";
    case Version::ace15: return "ACE15";
    case Version::ace16: return "ACE16";
    case Version::ace17: return "ACE17";
    }
    return "unknown";
}

std::optional<Version> version_from_byte(std::uint8_t b) {
    switch (b) {
    case 0x00: return Version::jet3;
    case 0x01: return Version::jet4;
    case 0x02: return Version::ace12;
    case 0x03: return Version::ace14;
    case 0x04: return Version::ace15;
    case 0x05: return Version::ace16;
    case 0x06: return Version::ace17;
    default: return std::nullopt;
    }
}

std::uint8_t version_byte(Version v) {
    switch (v) {
    case Version::jet3: return 0x00;
    case Version::jet4: return 0x01;
    case Version::ace12: return 0x02;
    case Version::ace14: return 0x03;
    case Version::ace15: return 0x04;
    case Version::ace16: return 0x05;
    case Version::ace17: return 0x06;
    }
    return 0x01;
}

Format format_for(Version v) { return Format{v, v == Version::jet3 ? &kJet3 : &kJet4}; }

}  // namespace ordovane::engine
