/*
 * Turns the classes registered in a Lua state into two kinds of text: a listing with a line per
 * overload, and stub files for the Lua language server. Both outputs walk the classes in name
 * order and read the member records each class carries, keeping members in their stored order.
 * Types arrive as strings in which a trailing "?" means optional, and the formatting helpers split
 * that mark off and put it on the parameter name. The stub writer also orders its output so that
 * each table exists before anything is assigned into it.
 */
#include "engine/lua/lua_api.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/lua/lua_class.h"

namespace engine::lua {
namespace {

std::string Join(const std::vector<std::string>& xs, const char* sep) {
  std::string out;
  for (size_t i = 0; i < xs.size(); ++i) out += (i ? sep : "") + xs[i];
  return out;
}

// "name: type" (a trailing "?" of the type moves to the name), or the type alone.
std::string Named(const std::vector<std::string>& names, const std::vector<std::string>& types, size_t i) {
  // A declaration may name fewer items than there are types; those left over show their type
  // alone. The name "onDone" with the type "function?" becomes "onDone?: function".
  if (i >= names.size()) return types[i];
  std::string t = types[i];
  bool optional = !t.empty() && t.back() == '?';
  if (optional) t.pop_back();
  if (names[i] == "...") return "...: " + t;
  return names[i] + (optional ? "?: " : ": ") + t;
}

std::string Signature(const MemberDoc::Overload& o) {
  // A raw function with nothing declared may take and return anything; printing "()" would claim
  // that it takes no arguments.
  if (o.raw && o.paramNames.empty() && o.params.empty() && o.results.empty()) return "(...) -> ...";
  std::vector<std::string> ps, rs;
  for (size_t i = 0; i < o.params.size(); ++i) ps.push_back(Named(o.paramNames, o.params, i));
  for (size_t i = 0; i < o.results.size(); ++i) rs.push_back(Named(o.resultNames, o.results, i));
  std::string s = "(" + Join(ps, ", ") + ")";
  if (!rs.empty()) s += " -> " + Join(rs, ", ");
  if (!o.summary.empty()) s += "  -- " + o.summary;
  return s;
}

std::vector<const LuaClass*> SortedClasses(lua_State* L) {
  std::vector<const LuaClass*> cs = RegisteredClasses(L);
  // Compares names, not addresses, so the output is the same from run to run.
  std::sort(cs.begin(), cs.end(), [](const LuaClass* a, const LuaClass* b) { return a->name < b->name; });
  return cs;
}

bool IsIdentifier(const std::string& s) {
  static const std::set<std::string> keywords = {"and",  "break", "do",     "else", "elseif", "end",
                                                 "false", "for",  "function", "goto", "if",   "in",
                                                 "local", "nil",  "not",    "or",   "repeat", "return",
                                                 "then", "true",  "until",  "while"};
  // The casts matter for bytes above 127: char may be negative there, and the ctype functions are
  // undefined for such values.
  if (s.empty() || keywords.count(s) || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// LuaLS spelling of our type names.
std::string LsType(std::string t) {
  if (t.rfind("table<", 0) == 0) {
    // table<K,V> -> table<K, V>
    auto comma = t.find(',');
    if (comma != std::string::npos) t.insert(comma + 1, " ");
  }
  if (t == "userdata" || t.empty()) return "any";
  return t;
}

// Parameter names for the stubs: the declared ones, or "argN" where a declaration gave none.
std::string ParamName(const MemberDoc::Overload& o, size_t i) {
  return i < o.paramNames.size() ? o.paramNames[i] : "arg" + std::to_string(i + 1);
}

// The first overload becomes the function's declaration and the others become overload annotations
// above it. The member must have at least one overload, since front() is read unchecked; the
// caller filters out empty ones.
void WriteFunction(std::ostream& out, const LuaClass& c, const MemberDoc& m) {
  const char* sep = m.kind == MemberDoc::Kind::Method ? ":" : ".";
  const auto& first = m.overloads.front();
  if (!first.summary.empty()) out << "--- " << first.summary << "\n";
  if (first.raw && first.params.empty() && first.results.empty() && first.paramNames.empty()) {
    out << "---@param ... any\n---@return any\nfunction " << c.name << sep << m.name << "(...) end\n\n";
    return;
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < first.params.size(); ++i) {
    std::string t = first.params[i];
    bool optional = !t.empty() && t.back() == '?';
    if (optional) t.pop_back();
    names.push_back(ParamName(first, i));
    // The optional mark sits on the name here, so a parameter b of type "integer?" is written "b?
    // integer". The variadic "..." does not take the mark.
    out << "---@param " << names.back() << (optional && names.back() != "..." ? "? " : " ") << LsType(t) << "\n";
  }
  for (size_t i = 0; i < first.results.size(); ++i) {
    // Unlike parameters, results keep a trailing "?" on their type.
    out << "---@return " << LsType(first.results[i]);
    if (i < first.resultNames.size()) out << " " << first.resultNames[i];
    out << "\n";
  }
  for (size_t k = 1; k < m.overloads.size(); ++k) {
    const auto& o = m.overloads[k];
    std::vector<std::string> ps;
    // A fun(...) type has no colon form, so the receiver has to be spelled out as the first
    // parameter. The main declaration below gets it from the ":" instead.
    if (m.kind == MemberDoc::Kind::Method) ps.push_back("self: " + c.name);
    for (size_t i = 0; i < o.params.size(); ++i) {
      std::string t = o.params[i];
      bool optional = !t.empty() && t.back() == '?';
      if (optional) t.pop_back();
      std::string n = ParamName(o, i);
      ps.push_back(n + (optional && n != "..." ? "?: " : ": ") + LsType(t));
    }
    std::vector<std::string> rs;
    for (const auto& r : o.results) rs.push_back(LsType(r));
    out << "---@overload fun(" << Join(ps, ", ") << ")" << (rs.empty() ? "" : ": " + Join(rs, ", ")) << "\n";
  }
  out << "function " << c.name << sep << m.name << "(" << Join(names, ", ") << ") end\n\n";
}

}  // namespace

std::string FormatApi(lua_State* L) {
  std::ostringstream out;
  for (const LuaClass* c : SortedClasses(L)) {
    out << c->name;
    if (c->parent) out << " : " << c->parent->name;
    out << "\n";
    for (const MemberDoc& m : c->members) {
      switch (m.kind) {
        case MemberDoc::Kind::Constant: out << "  " << c->name << "." << m.name << " = <" << m.type << ">\n"; break;
        case MemberDoc::Kind::Property:
        case MemberDoc::Kind::StaticProperty:
          // A full class name in front means the member is reached through the class table; "obj."
          // or "obj:" stands for some instance.
          out << "  " << (m.kind == MemberDoc::Kind::StaticProperty ? c->name + "." : std::string("obj.")) << m.name
              << ": " << m.type << (m.readOnly ? " (read-only)" : "") << (m.summary.empty() ? "" : "  -- " + m.summary)
              << "\n";
          break;
        case MemberDoc::Kind::Static:
        case MemberDoc::Kind::Method:
          for (const auto& o : m.overloads)
            out << "  " << (m.kind == MemberDoc::Kind::Static ? c->name + "." : std::string("obj:")) << m.name
                << Signature(o) << "\n";
          break;
      }
    }
  }
  return out.str();
}

// Files are written one root at a time. If a later one fails, the result is empty although the
// earlier files are already on disk.
std::vector<std::string> WriteLuaLsStubs(lua_State* L, const std::string& dir, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error_code form reports failure without throwing, and a directory that already exists is
  // not an error.
  fs::create_directories(dir, ec);
  if (ec) {
    if (error) *error = "cannot create " + dir + ": " + ec.message();
    return {};
  }
  // Classes by top-level table; parents before nested tables.
  std::map<std::string, std::vector<const LuaClass*>> byRoot;
  // The root is the text before the first dot, so "Test.Tools" goes to "Test". A name without a
  // dot is its own root, because substr then takes the whole string.
  for (const LuaClass* c : SortedClasses(L)) byRoot[c->name.substr(0, c->name.find('.'))].push_back(c);
  std::vector<std::string> written;
  for (auto& [root, classes] : byRoot) {
    std::ostringstream out;
    out << "---@meta\n-- Generated by `orvan api --luals`: the native API as registered.\n\n";
    if (root == "Engine") out << "---@alias Engine.Type table|string\n\n";
    std::set<std::string> names;
    for (const LuaClass* c : classes) names.insert(c->name);
    std::set<std::string> tables;  // namespace tables that are not classes
    // Collects each dotted prefix that is not a class itself: "Engine.UI.Image" offers "Engine"
    // and "Engine.UI".
    for (const LuaClass* c : classes)
      for (size_t dot = c->name.find('.'); dot != std::string::npos; dot = c->name.find('.', dot + 1))
        if (!names.count(c->name.substr(0, dot))) tables.insert(c->name.substr(0, dot));
    std::vector<std::string> order(tables.begin(), tables.end());
    // Fewer dots first, then by name, so "Engine" is created before "Engine.UI" is assigned into
    // it.
    std::sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
      return std::count(a.begin(), a.end(), '.') < std::count(b.begin(), b.end(), '.') ||
             (std::count(a.begin(), a.end(), '.') == std::count(b.begin(), b.end(), '.') && a < b);
    });
    for (const auto& t : order) out << t << " = " << t << " or {}\n";
    if (!order.empty()) out << "\n";
    std::vector<const LuaClass*> sorted = classes;
    // A class can contain other classes, so outer tables must come first here too. The stable sort
    // keeps name order among classes of equal depth.
    std::stable_sort(sorted.begin(), sorted.end(), [](const LuaClass* a, const LuaClass* b) {
      return std::count(a->name.begin(), a->name.end(), '.') < std::count(b->name.begin(), b->name.end(), '.');
    });
    for (const LuaClass* c : sorted) {
      out << "---@class " << c->name;
      if (c->parent) out << " : " << c->parent->name;
      out << "\n";
      for (const MemberDoc& m : c->members) {
        // A reserved word or a name with other characters would make a broken annotation, so such
        // members are left out; the function loop below applies the same test.
        if (!IsIdentifier(m.name)) continue;
        if (m.kind == MemberDoc::Kind::Property || m.kind == MemberDoc::Kind::StaticProperty ||
            m.kind == MemberDoc::Kind::Constant)
          out << "---@field " << m.name << " " << LsType(m.type) << (m.readOnly ? " read-only" : "")
              << (m.summary.empty() ? "" : " " + m.summary) << "\n";
      }
      // Comes right after the annotations so that they attach to this table, and before the
      // functions, which are defined into it.
      out << c->name << " = {}\n\n";
      for (const MemberDoc& m : c->members)
        if ((m.kind == MemberDoc::Kind::Static || m.kind == MemberDoc::Kind::Method) && IsIdentifier(m.name) &&
            !m.overloads.empty())
          WriteFunction(out, *c, m);
    }
    fs::path file = fs::path(dir) / (root + ".lua");
    // Binary mode keeps the line ends as "\n" on platforms that would translate them.
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << out.str();
    f.close();
    // Tested after close, because buffered text may fail to reach the disk only when it is
    // flushed. A file that could not be opened is caught here as well.
    if (!f) {
      if (error) *error = "cannot write " + file.string();
      return {};
    }
    written.push_back(file.string());
  }
  return written;
}

}  // namespace engine::lua
