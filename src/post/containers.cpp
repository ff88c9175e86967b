/*
 * Keeps the records of the regrouping sweep in a queue ordered by right2, in a height-balanced
 * tree keyed by end diagonal, and in tables of up to four best partners. A record has separate
 * nodes in the queue and the tree, and partner tables belong to the tree node. Tree entries are
 * also chained in diagonal order, so a search can step sideways without climbing. Insertion runs
 * tree_nearest, tree_insert and, for a new entry, new_data, in that order; removal needs
 * tree_search before tree_delete, which reads the path it recorded.
 */
#include "post/containers.h"

#include <cassert>
#include <new>
#include <utility>

#include "core/feature.h"
#include "core/messages.h"
#include "core/records.h"

namespace vesk {

namespace {

list_MA* new_node(MA* ma, const char* variable, const char* function) {
  list_MA* node = new (std::nothrow) list_MA{ma, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0};
  if (!node) allocation_failure(variable, function);
  return node;
}

// The child slot that holds the node reached after k recorded steps: the root for k == 0.
diag_entry*& path_link(diag_tree& T, int k) {
  if (k == 0) return T.root;
  diag_entry* parent = T.path[k - 1];
  return T.path_dir[k - 1] ? parent->right : parent->left;
}

[[noreturn]] void search_path_exceeded() {
  fatal("* Error : \"maximal avltree heigh exceeded, (try with -w 0 parameter)\" \n");
}

void push_step(diag_tree& T, int& k, diag_entry* node, std::uint8_t dir) {
  if (k >= tree_path_capacity) search_path_exceeded();
  T.path[k] = node;
  T.path_dir[k] = dir;
  ++k;
}

// Moves the pair at i forward to its place in descending score order: 40 added behind 50, 40, 30
// passes the 30 and gives 50, 40, 40, 30.
void bubble_up(table_MA& table, int i) {
  // Strictly greater only: an equal score stays behind the older pair.
  while (i > 0 && table.score[i] > table.score[i - 1]) {
    std::swap(table.score[i], table.score[i - 1]);
    std::swap(table.elem[i], table.elem[i - 1]);
    --i;
  }
}

}  // namespace

// Keeps the list ascending by right2. A new record goes behind those with an equal right2, so ties
// stay in order of arrival.
list_MA* queue_push_and_sort_MA(list_MA*& head, list_MA*& tail, MA* ma) {
  list_MA* node = new_node(ma, "new_list_MA", "\"queue_push_and_sort_MA\"()");
  // Records arrive in nearly increasing right2, so the walk from the tail is short.
  list_MA* before = tail;
  while (before && before->ma->right2 > ma->right2) before = before->prev;
  if (before) {
    node->prev = before;
    node->next = before->next;
    if (before->next)
      before->next->prev = node;
    else
      tail = node;
    before->next = node;
  } else {
    // Every node has a larger right2, or the list is empty; then head and tail both become the new
    // node.
    node->next = head;
    if (head)
      head->prev = node;
    else
      tail = node;
    head = node;
  }
  return node;
}

// Finds the node by the record's address and hands it to the caller unlinked but not freed. A
// record that is not listed gives a warning and null.
list_MA* queue_extract_MA(list_MA*& head, list_MA*& tail, MA* ma) {
  for (list_MA* node = head; node; node = node->next) {
    if (node->ma != ma) continue;
    if (node->prev)
      node->prev->next = node->next;
    else
      head = node->next;
    if (node->next)
      node->next->prev = node->prev;
    else
      tail = node->prev;
    node->next = nullptr;
    node->prev = nullptr;
    return node;
  }
  warning("queue_extract_MA() : missing MA in the queue");
  return nullptr;
}

// The caller must free the returned node; an empty list gives null.
list_MA* queue_pop_MA(list_MA*& head, list_MA*& tail) {
  list_MA* node = head;
  if (!node) return nullptr;
  head = node->next;
  if (head)
    head->prev = nullptr;
  else
    tail = nullptr;
  node->next = nullptr;
  return node;
}

table_MA* new_table_MA(const char* variable, const char* function) {
  table_MA* table = new (std::nothrow) table_MA{};
  if (!table) allocation_failure(variable, function);
  return table;
}

void table_MA_clear(table_MA& table) { table = table_MA{}; }

// Closing the gap from the right keeps the scores descending, and the vacated slot is cleared so
// that no stale node address stays behind.
bool table_MA_remove(table_MA& table, list_MA* elem) {
  int d = 0;
  while (d < table.count && table.elem[d] != elem) ++d;
  if (d == table.count) return false;
  for (; d + 1 < table.count; ++d) {
    table.score[d] = table.score[d + 1];
    table.elem[d] = table.elem[d + 1];
  }
  --table.count;
  table.score[table.count] = 0;
  table.elem[table.count] = nullptr;
  return true;
}

// When elem is absent, the last and lowest-scored pair is dropped after the warning, so a caller
// unsure whether the pair exists needs table_MA_remove.
void table_MA_delete(table_MA& table, list_MA* elem) {
  if (table_MA_remove(table, elem)) return;
  warning("table_MA_delete() element not found");
  if (table.count > 0) {
    --table.count;
    table.score[table.count] = 0;
    table.elem[table.count] = nullptr;
  }
}

// Returns 1 when the pair was stored and 0 when it was not good enough. Only this one table gains
// the pair: the caller must enter the mirror pair itself, and take this one back if that is
// refused, as link_search does.
int table_MA_insert(table_MA& table, list_MA* elem, int score, list_MA* owner) {
  if (table.count < 4) {
    const int i = table.count++;
    table.score[i] = score;
    table.elem[i] = elem;
    bubble_up(table, i);
    return 1;
  }
  // A full table holding 90, 80, 70, 60 refuses a score of 60, while 75 evicts the 60 and leaves
  // 90, 80, 75, 70.
  if (table.score[3] >= score) return 0;
  list_MA* evicted = table.elem[3];
  table.score[3] = score;
  table.elem[3] = elem;
  // The evicted partner must forget the owner too, or it would keep a pair that has no
  // mirror.
  if (&table == owner->customer)
    table_MA_delete(*evicted->producer, owner);
  else if (&table == owner->producer)
    table_MA_delete(*evicted->customer, owner);
  else
    warning("table_MA_insert() : missing l in concurrent list");
  bubble_up(table, 3);
  return 1;
}

// Frees nothing, so the tree must already be empty or its entries are lost.
void tree_clear_state(diag_tree& T) {
  T.root = nullptr;
  T.path_length = 0;
  T.found = nullptr;
}

// Returns the exact entry, else the closest smaller one, else the smallest of all; null only for
// an empty tree. With 10, 20, 30, key 25 gives 20 and key 5 gives 10. Call it before tree_insert,
// which would make the new entry its own neighbour.
diag_entry* tree_nearest(const diag_tree& T, int key) {
  diag_entry* below = nullptr;  // greatest diag under key so far
  diag_entry* above = nullptr;  // smallest diag over key so far
  for (diag_entry* e = T.root; e;) {
    if (key == e->diag) return e;
    if (key > e->diag) {
      below = e;
      e = e->right;
    } else {
      above = e;
      e = e->left;
    }
  }
  return below ? below : above;
}

// Returns the entry for key, old or new. A new one still has a null head, by which callers tell
// that new_data must fill it.
diag_entry* tree_insert(diag_tree& T, int key) {
  // y: the deepest node on the way down whose balance is not 0 (or the root). Only y can
  // become unbalanced, and every node under it on the path has balance 0, so the path is
  // recorded from y only.
  diag_entry* y = T.root;
  diag_entry* y_parent = nullptr;
  diag_entry* parent = nullptr;
  std::uint8_t dir = 0;
  int k = 0;
  for (diag_entry* q = T.root; q; parent = q, q = dir ? q->right : q->left) {
    if (key == q->diag) return q;
    if (q->balance != 0) {
      y_parent = parent;
      y = q;
      k = 0;
    }
    if (k >= tree_path_capacity - 1)
      fatal("* Error : \"maximal avl tree heigh exceeded, (try with -w 0 parameter)\\n\" \n");
    dir = key > q->diag ? 1 : 0;
    T.path[k] = q;
    T.path_dir[k] = dir;
    ++k;
  }
  T.path_length = k;

  diag_entry* n = new (std::nothrow) diag_entry{};
  if (!n) allocation_failure("n", "\"new_avl_node\"()");
  // The key is kept at once so that the tree stays searchable before new_data runs.
  n->diag = key;
  if (!parent) {
    T.root = n;
    return n;
  }
  (dir ? parent->right : parent->left) = n;

  // The balance is the right height minus the left height. Nodes below y go from 0 to 1 or -1, so
  // y alone can reach 2 or -2.
  for (int i = 0; i < k; ++i) T.path[i]->balance += T.path_dir[i] ? 1 : -1;

  diag_entry* top;  // the subtree root that replaces y
  if (y->balance == -2) {
    diag_entry* x = y->left;
    // The new node lies on the outer side, so one rotation lifts x above y.
    if (x->balance == -1) {
      top = x;
      y->left = x->right;
      x->right = y;
      x->balance = 0;
      y->balance = 0;
    } else {
      // The new node lies on the inner side, so w rises above both: inserting 30, 10, 20 makes 20
      // the top with 10 and 30 under it.
      diag_entry* w = x->right;
      x->right = w->left;
      w->left = x;
      y->left = w->right;
      w->right = y;
      // The subtrees of w are shared out, the left one to x and the right one to y; whichever node
      // receives the shorter one ends up tilted.
      x->balance = w->balance == 1 ? -1 : 0;
      y->balance = w->balance == -1 ? 1 : 0;
      w->balance = 0;
      top = w;
    }
  } else if (y->balance == 2) {
    diag_entry* x = y->right;
    if (x->balance == 1) {
      top = x;
      y->right = x->left;
      x->left = y;
      x->balance = 0;
      y->balance = 0;
    } else {
      // Mirror image of the double rotation above.
      diag_entry* w = x->left;
      x->left = w->right;
      w->right = x;
      y->right = w->left;
      w->left = y;
      x->balance = w->balance == -1 ? 1 : 0;
      y->balance = w->balance == 1 ? -1 : 0;
      w->balance = 0;
      top = w;
    }
  } else {
    return n;
  }
  // The rotated subtree has the height it had before the insertion, so nothing above it needs
  // rebalancing.
  if (!y_parent)
    T.root = top;
  else if (y_parent->left == y)
    y_parent->left = top;
  else
    y_parent->right = top;
  return n;
}

// Gives a fresh entry its first record, with two empty partner tables, and chains it by diagonal.
// The neighbour must come from tree_nearest before the insertion; null means that the tree was
// empty.
list_MA* new_data(diag_entry* entry, diag_entry* neighbour, MA* ma) {
  list_MA* first = new_node(ma, "first", "\"new_data()\"()");
  first->customer = new_table_MA("first->customer", "\"new_data()\"()");
  first->producer = new_table_MA("first->producer", "\"new_data()\"()");
  entry->head = first;
  entry->tail = first;
  entry->diag = end_diagonal(*ma);
  entry->prev = nullptr;
  entry->next = nullptr;
  if (!neighbour) return first;
  if (neighbour->diag > entry->diag) {
    // The neighbour is then the smallest entry: the new one becomes the chain's head.
    entry->next = neighbour;
    entry->prev = neighbour->prev;
    if (entry->prev) entry->prev->next = entry;
    neighbour->prev = entry;
  } else {
    // The neighbour is the closest smaller entry, so the new one belongs right behind it: 25 with
    // neighbour 20 turns 10, 20, 30 into 10, 20, 25, 30.
    entry->prev = neighbour;
    entry->next = neighbour->next;
    if (entry->next) entry->next->prev = entry;
    neighbour->next = entry;
  }
  return first;
}

// Leaves in T the steps from the root to the parent of the entry, and the entry itself in found,
// for tree_delete to use.
diag_entry* tree_search(diag_tree& T, int key) {
  int k = 0;
  diag_entry* q = T.root;
  while (q && q->diag != key) {
    if (k >= tree_path_capacity - 1) search_path_exceeded();
    const std::uint8_t dir = key > q->diag ? 1 : 0;
    T.path[k] = q;
    T.path_dir[k] = dir;
    ++k;
    q = dir ? q->right : q->left;
  }
  T.path_length = k;
  T.found = q;
  return q;
}

// Removes and frees the entry that the last tree_search found. No tree_insert may come between,
// since it overwrites the path and may rotate nodes. The entry must already be out of the diagonal
// chain.
void tree_delete(diag_tree& T) {
  diag_entry* p = T.found;
  if (!p) return;
  int k = T.path_length;
  diag_entry*& slot = path_link(T, k);

  // An entry with a right subtree is replaced by its in-order successor node, relinked into
  // its place: other structures hold entry addresses, so contents are never copied.
  if (!p->right) {
    // The left child, possibly null, moves up.
    slot = p->left;
  } else if (!p->right->left) {
    // The right child is itself the successor: it takes over the left subtree and the balance, and
    // the step recorded says that its right side shrank.
    diag_entry* r = p->right;
    r->left = p->left;
    r->balance = p->balance;
    slot = r;
    push_step(T, k, r, 1);
  } else {
    // Slot j is kept for the successor, which is known only after the descent. For 20 with right
    // child 40 over 30 and 50, r is 40 and s is 30.
    const int j = k;
    push_step(T, k, nullptr, 1);  // filled with the successor below
    diag_entry* r = p->right;
    diag_entry* s;
    for (;;) {
      push_step(T, k, r, 0);
      s = r->left;
      if (!s->left) break;
      r = s;
    }
    s->left = p->left;
    // The successor has no left child, so its right subtree can fill the place it leaves.
    r->left = s->right;
    s->right = p->right;
    s->balance = p->balance;
    T.path[j] = s;
    slot = s;
  }

  // Walk back up: the side recorded at each step lost one level of height.
  while (--k >= 0) {
    diag_entry* y = T.path[k];
    if (T.path_dir[k] == 0) {
      ++y->balance;
      // A node that was level keeps its height, so the ancestors are unaffected. A balance of 0
      // instead means that it became shorter, and the walk goes on.
      if (y->balance == 1) break;
      if (y->balance != 2) continue;
      diag_entry* x = y->right;
      if (x->balance == -1) {
        diag_entry* w = x->left;
        x->left = w->right;
        w->right = x;
        y->right = w->left;
        w->left = y;
        x->balance = w->balance == -1 ? 1 : 0;
        y->balance = w->balance == 1 ? -1 : 0;
        w->balance = 0;
        path_link(T, k) = w;
      } else {
        y->right = x->left;
        x->left = y;
        path_link(T, k) = x;
        // With x level, the rotated subtree keeps its height and the walk ends; otherwise it is
        // one level shorter and the parent must be adjusted too.
        if (x->balance == 0) {
          x->balance = -1;
          y->balance = 1;
          break;
        }
        x->balance = 0;
        y->balance = 0;
      }
    } else {
      // Mirror image of the left case.
      --y->balance;
      if (y->balance == -1) break;
      if (y->balance != -2) continue;
      diag_entry* x = y->left;
      if (x->balance == 1) {
        diag_entry* w = x->right;
        x->right = w->left;
        w->left = x;
        y->left = w->right;
        w->right = y;
        x->balance = w->balance == 1 ? -1 : 0;
        y->balance = w->balance == -1 ? 1 : 0;
        w->balance = 0;
        path_link(T, k) = w;
      } else {
        y->left = x->right;
        x->right = y;
        path_link(T, k) = x;
        if (x->balance == 0) {
          x->balance = 1;
          y->balance = -1;
          break;
        }
        x->balance = 0;
        y->balance = 0;
      }
    }
  }

  T.found = nullptr;
  T.path_length = 0;
  delete p;
}

void entry_unlink(diag_entry* entry) {
  if (entry->prev) entry->prev->next = entry->next;
  if (entry->next) entry->next->prev = entry->prev;
  entry->prev = nullptr;
  entry->next = nullptr;
}

// Finds the entry through the record's current end diagonal, so call it before changing the
// record's ends. The caller receives the node together with its tables.
list_MA* tree_q_delete(diag_tree& T, MA* ma) {
  diag_entry* entry = tree_search(T, end_diagonal(*ma));
  if (!entry) {
    warning("tree_q_delete() searched element not found : data empty");
    return nullptr;
  }
  list_MA* node = queue_extract_MA(entry->head, entry->tail, ma);
  if (!entry->head) {
    // Unlinking comes first because tree_delete frees the entry.
    entry_unlink(entry);
    tree_delete(T);
  }
  return node;
}

// Partners are not told, so any table that names this node and is still in use must drop it
// beforehand.
void free_list_MA(list_MA* node) {
  if (!node) return;
  delete node->customer;
  delete node->producer;
  delete node;
}

void clear_tree(feature& f) {
  // Each turn removes one record from both structures. Partner tables are left unmended, as all
  // nodes go and no table is read again.
  while (f.T.root) {
    MA* prod_and_cust = f.T.root->head->ma;
    list_MA* in_queue = queue_extract_MA(f.Q.head, f.Q.tail, prod_and_cust);
    if (in_queue)
      delete in_queue;
    else
      warning("clear_tree() : missing prod_and_cust in Q ");
    list_MA* in_tree = tree_q_delete(f.T, prod_and_cust);
    if (in_tree)
      free_list_MA(in_tree);
    else
      warning("clear_tree() : missing prod_and_cust in T ");
  }
  // A record that lost its T node through a broken invariant would still sit in Q.
  while (list_MA* node = queue_pop_MA(f.Q.head, f.Q.tail)) free_list_MA(node);
  tree_clear_state(f.T);
}

}  // namespace vesk
