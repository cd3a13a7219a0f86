// The product's version, shown by the command line.
namespace ordovane::common {
const char* product_version() { return "0.1.0"; }
}  // namespace ordovane::common
