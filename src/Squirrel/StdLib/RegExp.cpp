/*
 * Compiles a pattern into a list of instructions and runs it as a Pike machine. The constructor
 * parses by recursive descent through ParseAlternation, ParseBranch, ParseAtom and ParseQuantifier
 * into an SNode tree, storing each character set in m_classes. Emit then turns the tree into
 * m_program, placed between kSave 0 and kSave 1 and closed by kMatchOp. Any parse or size problem
 * goes through Fail, and each parse loop stops once Valid() turns false. Run advances a
 * priority-ordered list of threads one character at a time, each thread with its own capture
 * slots, and the groups reported are those of the highest-priority thread that reaches kMatchOp.
 */
#include <cctype>
#include <memory>

#include "RegExp.h"

namespace Squirrel
{
	// The parsed pattern, before it is turned into instructions.
	struct CRegExp::SNode
	{
		enum EKind
		{
			kEmpty,
			kLiteral,
			kAnyChar,
			kSet,
			kBegin,
			kEnd,
			kBoundary,
			kNotBoundary,
			kConcat,
			kAlternate,
			kGroup,
			kRepeat,
		};
		EKind kind = kEmpty;
		int value = 0;   // literal byte, class index or group number (-1: no capture)
		int minimum = 0; // repetition bounds; maximum -1 means no limit
		int maximum = 0;
		// kGroup and kRepeat have exactly one child, kConcat and kAlternate have one per element
		// or branch, and the leaf kinds have none.
		std::vector<std::unique_ptr<SNode>> children;
	};

	namespace
	{
		// The same test as \w; Run uses it for \b and \B.
		bool IsWordChar(unsigned char c)
		{
			return isalnum(c) || c == '_';
		}
	}

	CRegExp::CRegExp(std::string_view pattern) : m_pattern(pattern)
	{
		// A branch stops at ')' and an alternation goes on only at '|', so any character left here
		// is a ')' that closes nothing.
		std::unique_ptr<SNode> root = ParseAlternation();
		if (!Valid())
			return;
		if (m_position < m_pattern.size())
		{
			Fail("unexpected character");
			return;
		}
		// Slots 0 and 1 bracket the whole match, which Run reports as group 0.
		Add(kSave, 0);
		Emit(*root);
		Add(kSave, 1);
		Add(kMatchOp);
		// Emit stops adding once the limit is passed, so the program may be cut short; the error
		// marks it unusable.
		if (m_program.size() > kMaximumProgram)
			Fail("the expression is too big");
		// The view is dropped after compiling, so the object keeps no reference to the caller's
		// pattern text.
		m_pattern = {};
	}

	void CRegExp::Fail(const char* message)
	{
		// Only the first message is kept, and later failures caused by it are ignored.
		if (m_error.empty())
			m_error = message;
	}

	std::unique_ptr<CRegExp::SNode> CRegExp::ParseAlternation()
	{
		// The nesting depth is shared with ParseQuantifier, which adds stacked quantifiers to it.
		if (++m_nesting > kMaximumNesting)
		{
			Fail("the expression is nested too deeply");
			return std::make_unique<SNode>();
		}
		auto alternate = std::make_unique<SNode>();
		alternate->kind = SNode::kAlternate;
		alternate->children.push_back(ParseBranch());
		while (Valid() && m_position < m_pattern.size() && m_pattern[m_position] == '|')
		{
			++m_position;
			alternate->children.push_back(ParseBranch());
		}
		--m_nesting;
		// A single branch is returned unwrapped, so "ab" yields a plain concatenation rather than
		// an alternation of one.
		if (alternate->children.size() == 1)
			return std::move(alternate->children[0]);
		return alternate;
	}

	std::unique_ptr<CRegExp::SNode> CRegExp::ParseBranch()
	{
		auto concat = std::make_unique<SNode>();
		concat->kind = SNode::kConcat;
		// A branch ends at '|' or ')' and leaves either for the caller; an empty branch, as in
		// "a|", is a concatenation with no children, which emits nothing and matches the empty
		// string.
		while (Valid() && m_position < m_pattern.size() && m_pattern[m_position] != '|' && m_pattern[m_position] != ')')
		{
			std::unique_ptr<SNode> atom = ParseAtom();
			if (!Valid())
				break;
			ParseQuantifier(atom);
			concat->children.push_back(std::move(atom));
		}
		return concat;
	}

	bool CRegExp::ParseEscapeClass(char c, std::bitset<256>& set)
	{
		int (*test)(int) = nullptr;
		// An uppercase letter negates the class, so \D is every byte that is not a digit; \L and
		// \U are the exception and still mean lower and upper case.
		bool bNegate = isupper(static_cast<unsigned char>(c)) != 0;
		switch (tolower(static_cast<unsigned char>(c)))
		{
			case 'a': test = isalpha; break;
			case 'w': test = [](int ch) { return isalnum(ch) || ch == '_' ? 1 : 0; }; break;
			case 's': test = isspace; break;
			case 'd': test = isdigit; break;
			case 'x': test = isxdigit; break;
			case 'c': test = iscntrl; break;
			case 'p': test = ispunct; break;
			case 'l':
				test = islower;
				bNegate = false;
				break;
			case 'u':
				test = isupper;
				bNegate = false;
				break;
			default: return false;
		}
		if (c == 'l' || c == 'u')
			bNegate = false;
		// The set is built by testing all 256 byte values with the C character functions, so it
		// follows the current C locale.
		for (int ch = 0; ch < 256; ++ch)
		{
			if ((test(ch) != 0) != bNegate)
				set.set(size_t(ch));
		}
		return true;
	}

	int CRegExp::ParseClass()
	{
		std::bitset<256> set;
		bool bNegate = false;
		if (m_position < m_pattern.size() && m_pattern[m_position] == '^')
		{
			bNegate = true;
			++m_position;
		}
		bool bFirst = true;
		for (;;)
		{
			if (m_position >= m_pattern.size())
			{
				Fail("expected ']'");
				return 0;
			}
			unsigned char c = static_cast<unsigned char>(m_pattern[m_position]);
			// A ']' right after '[' or '[^' is taken as a member, so "[]a]" matches ']' or 'a'.
			if (c == ']' && !bFirst)
			{
				++m_position;
				break;
			}
			bFirst = false;
			++m_position;
			if (c == '\\')
			{
				if (m_position >= m_pattern.size())
				{
					Fail("letter expected");
					return 0;
				}
				char escaped = m_pattern[m_position++];
				// Class escapes such as \d add their whole set and cannot start a range.
				if (ParseEscapeClass(escaped, set))
					continue;
				switch (escaped)
				{
					case 't': c = '\t'; break;
					case 'n': c = '\n'; break;
					case 'r': c = '\r'; break;
					case 'f': c = '\f'; break;
					default: c = static_cast<unsigned char>(escaped); break;
				}
			}
			// A '-' starts a range unless it comes just before the closing ']', where it is
			// literal: "[a-]" holds 'a' and '-'.
			if (m_position < m_pattern.size() && m_pattern[m_position] == '-' &&
				(m_position + 1 >= m_pattern.size() || m_pattern[m_position + 1] != ']'))
			{
				++m_position;
				if (m_position >= m_pattern.size())
				{
					Fail("invalid range");
					return 0;
				}
				unsigned char last = static_cast<unsigned char>(m_pattern[m_position++]);
				// A range end may be escaped, but only as the raw next character: "[!-\]]" ends at
				// ']', and \t there means 't'.
				if (last == '\\' && m_position < m_pattern.size())
					last = static_cast<unsigned char>(m_pattern[m_position++]);
				// "[z-a]" fails; a one-character range such as "[a-a]" is allowed.
				if (last < c)
				{
					Fail("invalid range");
					return 0;
				}
				for (int ch = c; ch <= last; ++ch)
					set.set(size_t(ch));
				continue;
			}
			set.set(c);
		}
		if (bNegate)
			set.flip();
		// The index of the new set goes into the node and later into the kClass instruction.
		m_classes.push_back(set);
		return int(m_classes.size() - 1);
	}

	std::unique_ptr<CRegExp::SNode> CRegExp::ParseAtom()
	{
		auto node = std::make_unique<SNode>();
		if (m_position >= m_pattern.size())
		{
			Fail("letter expected");
			return node;
		}
		char c = m_pattern[m_position++];
		switch (c)
		{
			case '(':
			{
				int group = -1;
				// "(?:" makes a non-capturing group; other groups are numbered from 1 in the order
				// of their '(', so in "(a(b))c" the outer group is 1 and the inner one 2.
				if (m_pattern.substr(m_position, 2) == "?:")
					m_position += 2;
				else
					group = ++m_groups;
				// A '(' at the very end of the pattern fails here instead of forming an empty
				// group.
				if (m_position >= m_pattern.size())
				{
					Fail("letter expected");
					return node;
				}
				node->kind = SNode::kGroup;
				node->value = group;
				node->children.push_back(ParseAlternation());
				if (!Valid())
					return node;
				if (m_position >= m_pattern.size() || m_pattern[m_position] != ')')
				{
					Fail("expected paren");
					return node;
				}
				++m_position;
				return node;
			}
			case '[':
				node->kind = SNode::kSet;
				node->value = ParseClass();
				return node;
			case '.': node->kind = SNode::kAnyChar; return node;
			case '^': node->kind = SNode::kBegin; return node;
			case '$': node->kind = SNode::kEnd; return node;
			case '\\':
			{
				if (m_position >= m_pattern.size())
				{
					Fail("letter expected");
					return node;
				}
				char escaped = m_pattern[m_position++];
				std::bitset<256> set;
				if (ParseEscapeClass(escaped, set))
				{
					m_classes.push_back(set);
					node->kind = SNode::kSet;
					node->value = int(m_classes.size() - 1);
					return node;
				}
				node->kind = SNode::kLiteral;
				switch (escaped)
				{
					// \b and \B are zero-width assertions checked in Run; any other escape stands
					// for the escaped character itself, so "\." matches a dot.
					case 'b': node->kind = SNode::kBoundary; return node;
					case 'B': node->kind = SNode::kNotBoundary; return node;
					case 't': node->value = '\t'; return node;
					case 'n': node->value = '\n'; return node;
					case 'r': node->value = '\r'; return node;
					case 'f': node->value = '\f'; return node;
					default: node->value = static_cast<unsigned char>(escaped); return node;
				}
			}
			default:
				// A quantifier with nothing before it stands for itself.
				node->kind = SNode::kLiteral;
				node->value = static_cast<unsigned char>(c);
				return node;
		}
	}

	int CRegExp::ParseNumber()
	{
		int value = 0, digits = 0;
		while (m_position < m_pattern.size() && isdigit(static_cast<unsigned char>(m_pattern[m_position])))
		{
			value = value * 10 + (m_pattern[m_position++] - '0');
			// A sixth digit fails, so the value stays at most 99999 and cannot overflow an int.
			if (++digits > 5)
			{
				Fail("the expression is too big");
				return 0;
			}
		}
		if (digits == 0)
			Fail("number expected");
		return value;
	}

	void CRegExp::ParseQuantifier(std::unique_ptr<SNode>& node)
	{
		for (int quantifiers = 0; Valid() && m_position < m_pattern.size(); ++quantifiers)
		{
			// Each stacked quantifier wraps the node once more, and Emit recurses once per wrap,
			// so "a**" uses depth like nested groups do.
			if (quantifiers + m_nesting > kMaximumNesting)
			{
				Fail("the expression is nested too deeply");
				return;
			}
			int minimum, maximum;
			switch (m_pattern[m_position])
			{
				case '*':
					minimum = 0;
					maximum = -1;
					++m_position;
					break;
				case '+':
					minimum = 1;
					maximum = -1;
					++m_position;
					break;
				case '?':
					minimum = 0;
					maximum = 1;
					++m_position;
					break;
				case '{':
					++m_position;
					minimum = ParseNumber();
					maximum = minimum;
					// "{n}" means exactly n, "{n,}" at least n, and "{n,m}" between n and m.
					if (Valid() && m_position < m_pattern.size() && m_pattern[m_position] == ',')
					{
						++m_position;
						maximum = -1;
						if (m_position < m_pattern.size() && m_pattern[m_position] != '}')
							maximum = ParseNumber();
					}
					if (!Valid())
						return;
					if (m_position >= m_pattern.size() || m_pattern[m_position] != '}')
					{
						Fail(", or } expected");
						return;
					}
					++m_position;
					// "{3,2}" fails; an unbounded maximum of -1 skips this check.
					if (maximum >= 0 && maximum < minimum)
					{
						Fail("invalid range");
						return;
					}
					break;
				default: return;
			}
			auto repeat = std::make_unique<SNode>();
			repeat->kind = SNode::kRepeat;
			repeat->minimum = minimum;
			repeat->maximum = maximum;
			repeat->children.push_back(std::move(node));
			// The new repeat owns the old node, so "a+?" becomes a ? around a +.
			node = std::move(repeat);
		}
	}

	int CRegExp::Add(EOp op, int x, int y)
	{
		// Returns the index of the new instruction so callers can fill in x or y later.
		m_program.push_back(SInstruction{op, x, y});
		return int(m_program.size() - 1);
	}

	void CRegExp::Emit(const SNode& node)
	{
		// Once past the limit Emit adds nothing more, and the constructor reports the pattern as
		// too big.
		if (m_program.size() > kMaximumProgram)
			return;
		switch (node.kind)
		{
			case SNode::kEmpty: break;
			case SNode::kLiteral: Add(kChar, node.value); break;
			case SNode::kAnyChar: Add(kAny); break;
			case SNode::kSet: Add(kClass, node.value); break;
			case SNode::kBegin: Add(kBeginLine); break;
			case SNode::kEnd: Add(kEndLine); break;
			case SNode::kBoundary: Add(kWordBoundary); break;
			case SNode::kNotBoundary: Add(kNotWordBoundary); break;
			case SNode::kConcat:
				for (const auto& child : node.children)
					Emit(*child);
				break;
			case SNode::kAlternate:
			{
				// Each branch but the last: try it first, else go on with the next.
				std::vector<int> jumps;
				for (size_t i = 0; i + 1 < node.children.size(); ++i)
				{
					int split = Add(kSplit);
					// x is the start of this branch and y is patched afterwards to the next one,
					// while each branch's trailing jump goes to the common end: "a|b|c" gives
					// split, a, jump, split, b, jump, c, with both jumps landing after c.
					m_program[size_t(split)].x = int(m_program.size());
					Emit(*node.children[i]);
					jumps.push_back(Add(kJump));
					m_program[size_t(split)].y = int(m_program.size());
				}
				Emit(*node.children.back());
				for (int jump : jumps)
					m_program[size_t(jump)].x = int(m_program.size());
				break;
			}
			case SNode::kGroup:
				if (node.value >= 0)
					Add(kSave, node.value * 2);
				Emit(*node.children[0]);
				if (node.value >= 0)
					Add(kSave, node.value * 2 + 1);
				break;
			case SNode::kRepeat:
			{
				const SNode& body = *node.children[0];
				// The body is copied once per required repeat, so "x{3}" emits x three times;
				// large counts are cut off by the program limit.
				for (int i = 0; i < node.minimum && m_program.size() <= kMaximumProgram; ++i)
					Emit(body);
				if (node.maximum < 0)
				{
					// Greedy: the loop body is preferred to leaving it.
					int split = Add(kSplit);
					m_program[size_t(split)].x = int(m_program.size());
					Emit(body);
					Add(kJump, split);
					m_program[size_t(split)].y = int(m_program.size());
				}
				else
				{
					// For a finite maximum, each optional copy sits behind a split that prefers
					// entering it, and every split exits to the end: "a{1,3}" gives a, split, a,
					// split, a, with both splits' y after the last a.
					std::vector<int> exits;
					for (int i = node.minimum; i < node.maximum && m_program.size() <= kMaximumProgram; ++i)
					{
						int split = Add(kSplit);
						m_program[size_t(split)].x = int(m_program.size());
						exits.push_back(split);
						Emit(body);
					}
					for (int split : exits)
						m_program[size_t(split)].y = int(m_program.size());
				}
				break;
			}
		}
	}

	CRegExp::EResult CRegExp::Search(std::string_view text, size_t start, std::vector<SRange>& groups) const
	{
		return Run(text, start, false, false, &groups);
	}

	CRegExp::EResult CRegExp::Match(std::string_view text) const
	{
		return Run(text, 0, true, true, nullptr);
	}

	CRegExp::EResult CRegExp::Run(std::string_view text, size_t start, bool bAnchored, bool bWhole,
		std::vector<SRange>* pGroups) const
	{
		size_t size = m_program.size();
		// Two slots per capturing group plus two for the whole match.
		size_t slots = size_t(m_groups + 1) * 2;
		// The threads alive at one position, in priority order, each a program position with
		// its own capture slots.
		struct SList
		{
			std::vector<int> pcs;
			// Capture values of all threads laid end to end, with thread t starting at t * slots.
			std::vector<long long> captures;
		};
		// An entry either continues at pc or, when restoreSlot is set, puts a capture slot back
		// once the branch it was saved for has been explored.
		struct SPending
		{
			int pc;
			int restoreSlot;
			long long restoreValue;
		};
		SList current, next;
		// The position (plus one) of the list a program position was last added to.
		std::vector<size_t> added(size, 0);
		std::vector<long long> captures(slots, -1);
		std::vector<long long> best;
		std::vector<SPending> stack;
		size_t steps = 0;

		// Follows jumps, splits, saves and assertions from pc at position, adding the threads
		// that wait for a character (or match) to list. An explicit stack: no recursion.
		auto addThread = [&](SList& list, int firstPc, size_t position) {
			stack.push_back(SPending{firstPc, -1, 0});
			while (!stack.empty())
			{
				SPending pending = stack.back();
				stack.pop_back();
				if (pending.restoreSlot >= 0)
				{
					captures[size_t(pending.restoreSlot)] = pending.restoreValue;
					continue;
				}
				int pc = pending.pc;
				// A program position is taken only once per list, and the first visit, which has
				// the highest priority, wins; a new attempt therefore never duplicates a thread
				// that is already waiting there.
				if (added[size_t(pc)] == position + 1)
					continue;
				added[size_t(pc)] = position + 1;
				++steps;
				const SInstruction& instruction = m_program[size_t(pc)];
				switch (instruction.op)
				{
					case kJump: stack.push_back(SPending{instruction.x, -1, 0}); break;
					case kSplit:
						stack.push_back(SPending{instruction.y, -1, 0});
						// x is pushed last so it is explored first, which gives the split's x
						// target priority over y.
						stack.push_back(SPending{instruction.x, -1, 0});
						break;
					case kSave:
						// The old value is pushed beneath the continuation, so it is restored only
						// after everything reachable past the save has been added, before any
						// sibling branch reads the captures.
						stack.push_back(SPending{0, instruction.x, captures[size_t(instruction.x)]});
						captures[size_t(instruction.x)] = (long long)position;
						stack.push_back(SPending{pc + 1, -1, 0});
						break;
					case kBeginLine:
						// ^ holds only at start, the offset the run began from, not at every line
						// start.
						if (position == start)
							stack.push_back(SPending{pc + 1, -1, 0});
						break;
					case kEndLine:
						// $ holds only at the end of the text.
						if (position == text.size())
							stack.push_back(SPending{pc + 1, -1, 0});
						break;
					case kWordBoundary:
					case kNotWordBoundary:
					{
						bool bBefore = position > 0 && IsWordChar(static_cast<unsigned char>(text[position - 1]));
						bool bAfter = position < text.size() && IsWordChar(static_cast<unsigned char>(text[position]));
						// Between "a" and " " the two sides differ, so kWordBoundary passes and
						// kNotWordBoundary fails.
						if ((bBefore != bAfter) == (instruction.op == kWordBoundary))
							stack.push_back(SPending{pc + 1, -1, 0});
						break;
					}
					default:
						// Only kChar, kAny, kClass and kMatchOp get here, each stored with a copy
						// of the current captures.
						list.pcs.push_back(pc);
						list.captures.insert(list.captures.end(), captures.begin(), captures.end());
						break;
				}
			}
		};

		bool bMatched = false;
		// position runs up to text.size() inclusive so that threads reaching kMatchOp at the very
		// end are processed.
		for (size_t position = start; position <= text.size(); ++position)
		{
			// A new attempt starts here, after every thread that started further left, until a
			// match is found.
			if (!bMatched && (!bAnchored || position == start))
			{
				// Each attempt starts with all captures unset.
				std::fill(captures.begin(), captures.end(), -1);
				addThread(current, 0, position);
			}
			if (current.pcs.empty())
			{
				// Nothing alive: done, unless a later position may still start a match.
				if (bMatched || bAnchored)
					break;
				continue;
			}
			next.pcs.clear();
			next.captures.clear();
			for (size_t t = 0; t < current.pcs.size(); ++t)
			{
				if (++steps > kMaximumSteps)
					return kTooComplex;
				const SInstruction& instruction = m_program[size_t(current.pcs[t])];
				const long long* pThreadCaptures = current.captures.data() + t * slots;
				if (instruction.op == kMatchOp)
				{
					// For Match an early kMatchOp is skipped and lower-priority threads go on, so
					// "a|ab" still matches all of "ab".
					if (bWhole && position != text.size())
						continue;
					bMatched = true;
					// A later match by a higher-priority thread, such as a greedy loop that runs
					// longer, replaces this one.
					best.assign(pThreadCaptures, pThreadCaptures + slots);
					// The threads after it have lower priority: they are dropped.
					break;
				}
				// At the end of the text no thread can consume anything more.
				if (position >= text.size())
					continue;
				unsigned char c = static_cast<unsigned char>(text[position]);
				if (instruction.op == kAny || (instruction.op == kChar && c == instruction.x) ||
					(instruction.op == kClass && m_classes[size_t(instruction.x)].test(c)))
				{
					// The thread's captures are loaded into the scratch array that addThread
					// copies from.
					captures.assign(pThreadCaptures, pThreadCaptures + slots);
					addThread(next, current.pcs[t] + 1, position + 1);
				}
			}
			if (steps > kMaximumSteps)
				return kTooComplex;
			std::swap(current, next);
		}
		if (!bMatched)
			return kNoMatch;
		if (pGroups)
		{
			pGroups->clear();
			for (size_t g = 0; g < slots; g += 2)
			{
				// A group whose start or end slot was never set reports -1, -1.
				if (best[g] < 0 || best[g + 1] < 0)
					pGroups->push_back(SRange{-1, -1});
				else
					pGroups->push_back(SRange{best[g], best[g + 1]});
			}
		}
		return kMatch;
	}
}
