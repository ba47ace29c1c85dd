// The reducer works on the program tree, not on text, so every candidate
// stays a well-formed program of the generator's kind: it deletes
// statements (never the ones that give locals their first values, nor a
// function's final return), opens up ifs and loops, drops switch cases, and
// replaces expressions by one of their operands or by a literal of the same
// class. A candidate is kept when it fails the same way as the original.
// Candidates whose meaning the generator would not have allowed (constant
// operands folded where the fold is open, a literal test that changes a ?:'s
// type) are skipped before they are run.
#include "reducer.h"

#include <cstdio>
#include <functional>

#include "generator.h"
#include "render.h"

namespace {

Constness Both(Constness a, Constness b) {
  if (a == Constness::No || b == Constness::No) return Constness::No;
  return a == Constness::Yes && b == Constness::Yes ? Constness::Yes : Constness::Maybe;
}

// Constness after edits, by the generator's rules.
Constness Recompute(Expr *e) {
  for (Expr *arg : e->args) Recompute(arg);
  if (e->place.index != nullptr) Recompute(e->place.index);
  if (e->place.memberIndex != nullptr) Recompute(e->place.memberIndex);
  Constness a = e->a != nullptr ? Recompute(e->a) : Constness::Yes;
  Constness b = e->b != nullptr ? Recompute(e->b) : Constness::Yes;
  Constness c = e->c != nullptr ? Recompute(e->c) : Constness::Yes;
  switch (e->op) {
    case Op::Const:
    case Op::FConst:
    case Op::Sizeof: e->constness = Constness::Yes; break;
    case Op::Neg:
    case Op::BitNot: e->constness = a; break;
    case Op::Not:
    case Op::Cast: e->constness = a == Constness::No ? Constness::No : Constness::Maybe; break;
    case Op::Binary: e->constness = Both(a, b); break;
    case Op::Compare: e->constness = a == Constness::No || b == Constness::No ? Constness::No : Constness::Maybe; break;
    case Op::LogAnd:
    case Op::LogOr: e->constness = a == Constness::No ? Constness::No : Constness::Maybe; break;
    case Op::Cond:
      e->constness = a == Constness::No                                   ? Constness::No
                     : (b != Constness::No || c != Constness::No) ? Constness::Maybe
                                                                        : Constness::No;
      break;
    default: e->constness = Constness::No; break;
  }
  return e->constness;
}

bool Valid(const Expr *e) {
  if (e == nullptr) return true;
  for (const Expr *arg : e->args)
    if (!Valid(arg)) return false;
  if (!Valid(e->a) || !Valid(e->b) || !Valid(e->c) || !Valid(e->place.index) || !Valid(e->place.memberIndex))
    return false;
  // Two constants fold: only shifts (by the type, and by how far) and
  // divisions (by zero, INT_MIN by -1) may fold otherwise than they run.
  if (e->op == Op::Binary && e->a->constness != Constness::No && e->b->constness != Constness::No) {
    if (e->bop == BinOp::Shl || e->bop == BinOp::Shr)
      return e->a->constness == Constness::Yes && e->a->cls == Cls::Int && e->b->op == Op::Const &&
             e->b->ivalue >= 0 && e->b->ivalue < 32;
    if (e->bop == BinOp::Div || e->bop == BinOp::Mod) {
      const Expr *b = e->b->op == Op::Cast ? e->b->a : e->b;
      if (b->op == Op::Const) return b->ivalue != 0 && b->ivalue != -1;
      if (b->op == Op::FConst) return (b->fbits & 0x7fffffffu) != 0;
      return false;
    }
  }
  // x * 1 and x / 1 keep x's type: the generator gives a constant there x's class.
  if (e->op == Op::Binary && (e->bop == BinOp::Mul || e->bop == BinOp::Div) && IsInteger(e->a->cls) &&
      IsInteger(e->b->cls) && e->a->cls != e->b->cls &&
      (e->a->constness == Constness::No) != (e->b->constness == Constness::No))
    return false;
  if (e->op == Op::Cond && e->a->constness != Constness::No && e->b->cls != e->c->cls) {
    if (e->a->op != Op::Const) return false;
    return (e->a->ivalue != 0 ? e->b->cls : e->c->cls) == e->cls;
  }
  return true;
}

class Reducer {
 public:
  Reducer(const HarnessOptions &options, Program &program) : options_(options), p_(program) {}

  bool Run(const std::string &folder) {
    std::string detail;
    kind_ = CheckProgram(options_, p_, &detail);
    if (kind_.empty()) return false;
    std::printf("reduce: the program fails: %s\n", detail.c_str());
    for (bool progress = true; progress;) {
      progress = false;
      progress |= Statements();
      progress |= Expressions();
      WriteProgram(p_, folder);
      std::printf("reduce: %d statements, %d expression nodes left\n", CountStatements(), CountNodes());
      std::fflush(stdout);
    }
    std::string finalDetail;
    CheckProgram(options_, p_, &finalDetail);
    std::printf("reduce: done after %d runs: %s\n", runs_, finalDetail.c_str());
    return true;
  }

 private:
  const HarnessOptions &options_;
  Program &p_;
  std::string kind_;
  int runs_ = 0;

  bool StillFails() {
    for (Function &f : p_.functions)
      for (Stmt *s : AllStatements(f.body))
        if (s->e != nullptr) {
          Recompute(s->e);
          if (!Valid(s->e)) return false;
        }
    ++runs_;
    return CheckProgram(options_, p_, nullptr) == kind_;
  }

  static std::vector<Stmt *> AllStatements(const std::vector<Stmt *> &list) {
    std::vector<Stmt *> all;
    std::function<void(const std::vector<Stmt *> &)> walk = [&](const std::vector<Stmt *> &l) {
      for (Stmt *s : l) {
        all.push_back(s);
        walk(s->body);
        walk(s->elseBody);
        for (Case &k : s->cases) walk(k.body);
      }
    };
    walk(list);
    return all;
  }

  int CountStatements() {
    int n = 0;
    for (Function &f : p_.functions) n += static_cast<int>(AllStatements(f.body).size());
    return n;
  }
  int CountNodes() {
    int n = 0;
    for (Expr **slot : Slots()) n += *slot != nullptr ? 1 : 0;
    return n;
  }

  // Every statement list whose elements may go, with how many leading ones
  // must stay and whether the last one must.
  struct List {
    std::vector<Stmt *> *list;
    size_t keepFront;
    bool keepLast;
  };
  std::vector<List> Lists() {
    std::vector<List> lists;
    std::function<void(std::vector<Stmt *> &, size_t, bool)> walk = [&](std::vector<Stmt *> &l, size_t front,
                                                                        bool last) {
      lists.push_back({&l, front, last});
      for (size_t i = front; i < l.size(); ++i) {
        walk(l[i]->body, 0, false);
        walk(l[i]->elseBody, 0, false);
        for (Case &k : l[i]->cases) walk(k.body, 0, false);
      }
    };
    for (Function &f : p_.functions) walk(f.body, static_cast<size_t>(f.prologue), !f.isMain);
    return lists;
  }

  // Deletes statements, halves first, then opens compound statements up.
  bool Statements() {
    bool any = false;
    for (size_t li = 0;; ++li) {
      std::vector<List> lists = Lists();
      if (li >= lists.size()) break;
      List l = lists[li];
      std::vector<Stmt *> &list = *l.list;
      size_t end = list.size() - (l.keepLast && !list.empty() ? 1 : 0);
      for (size_t chunk = std::max<size_t>(1, (end - std::min(end, l.keepFront)) / 2); chunk >= 1; chunk /= 2) {
        for (size_t at = l.keepFront; at + chunk <= end;) {
          std::vector<Stmt *> saved = list;
          list.erase(list.begin() + static_cast<long>(at), list.begin() + static_cast<long>(at + chunk));
          if (StillFails()) {
            any = true;
            end -= chunk;
          } else {
            list = saved;
            at += chunk;
          }
        }
        if (chunk == 1) break;
      }
      // Open ifs, loops and switches into their bodies; drop cases.
      for (size_t at = l.keepFront; at < end; ++at) {
        Stmt *s = list[at];
        // A loop pointer means nothing outside its loop.
        if (s->kind == StmtKind::PtrFor || (s->body.empty() && s->elseBody.empty() && s->cases.empty())) continue;
        std::vector<std::vector<Stmt *>> bodies = {s->body, s->elseBody};
        for (Case &k : s->cases) bodies.push_back(k.body);
        for (const std::vector<Stmt *> &body : bodies) {
          std::vector<Stmt *> saved = list;
          list.erase(list.begin() + static_cast<long>(at));
          list.insert(list.begin() + static_cast<long>(at), body.begin(), body.end());
          if (StillFails()) {
            any = true;
            end = end - 1 + body.size();
            break;
          }
          list = saved;
        }
        if (list[at] != s) continue;
        for (size_t k = 0; k < s->cases.size();) {
          std::vector<Case> saved = s->cases;
          s->cases.erase(s->cases.begin() + static_cast<long>(k));
          if (StillFails()) {
            any = true;
          } else {
            s->cases = saved;
            ++k;
          }
        }
      }
    }
    return any;
  }

  // Every place an expression hangs from, outer ones first; none where a
  // change would stop recursion or a pointer from being one.
  std::vector<Expr **> Slots() {
    std::vector<Expr **> slots;
    int function = 0;
    std::function<void(Expr **)> walk = [&](Expr **slot) {
      Expr *e = *slot;
      if (e == nullptr) return;
      if (e->cls != Cls::Ptr && e->cls != Cls::Fn) slots.push_back(slot);
      for (size_t k = 0; k < e->args.size(); ++k)
        if (!(k == 0 && e->callee == function)) walk(&e->args[k]);
      walk(&e->a);
      walk(&e->b);
      walk(&e->c);
      walk(&e->place.index);
      walk(&e->place.memberIndex);
    };
    for (Function &f : p_.functions) {
      std::vector<Stmt *> statements(f.body.begin() + f.prologue, f.body.end());
      for (Stmt *s : AllStatements(statements)) walk(&s->e);
      ++function;
    }
    return slots;
  }

  Expr *Literal(Cls cls) {
    p_.exprs.emplace_back();
    Expr *e = &p_.exprs.back();
    e->constness = Constness::Yes;
    if (cls == Cls::Flt) {
      e->op = Op::FConst;
      e->cls = Cls::Flt;
      e->fbits = 0x3f800000u;  // 1.0
      return e;
    }
    e->op = Op::Const;
    e->cls = Cls::Int;
    e->ivalue = 1;
    if (cls == Cls::Int) return e;
    p_.exprs.emplace_back();
    Expr *cast = &p_.exprs.back();
    cast->op = Op::Cast;
    cast->cls = Cls::Uns;
    cast->castTo = Base::Unsigned;
    cast->a = e;
    return cast;
  }

  bool Expressions() {
    bool any = false;
    for (size_t i = 0;; ++i) {
      std::vector<Expr **> slots = Slots();
      if (i >= slots.size()) break;
      Expr **slot = slots[i];
      Expr *old = *slot;
      std::vector<Expr *> candidates;
      bool leaf = old->op == Op::Const || old->op == Op::FConst ||
                  (old->op == Op::Cast && old->a != nullptr && old->a->op == Op::Const);
      if (!leaf) candidates.push_back(Literal(old->cls));
      for (Expr *child : {old->a, old->b, old->c})
        if (child != nullptr && child->cls == old->cls) candidates.push_back(child);
      for (Expr *candidate : candidates) {
        *slot = candidate;
        if (StillFails()) {
          any = true;
          break;
        }
        *slot = old;
      }
    }
    return any;
  }
};

}  // namespace

bool Reduce(const HarnessOptions &options, uint64_t seed, const std::string &folder) {
  Program program = GenerateProgram(seed);
  return Reducer(options, program).Run(folder);
}
