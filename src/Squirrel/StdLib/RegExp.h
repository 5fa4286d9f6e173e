#pragma once

#include <bitset>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Squirrel
{
	// A regular expression of the dialect of the manual's regexp class, compiled to a small
	// program and run by simulating every alternative at once (a Pike machine): the time is
	// linear in the text for a given pattern, so no pattern can make a match run away.
	class CRegExp
	{
	public:
		// Patterns compile to at most this many instructions ({n,m} copies its operand).
		static constexpr size_t kMaximumProgram = 20000;
		// Steps (thread visits) one search may take before it gives up with an error.
		static constexpr size_t kMaximumSteps = 50000000;
		// Groups and quantifiers may nest this deep: parsing and compiling recurse on them.
		static constexpr int kMaximumNesting = 100;

		struct SRange
		{
			// Byte offsets into the text; both -1 for a group that took no part in the match.
			long long begin;
			long long end;
		};

		// Compiles pattern; on failure error holds the reason and Valid() is false.
		explicit CRegExp(std::string_view pattern);

		bool Valid() const { return m_error.empty(); }
		const std::string& Error() const { return m_error; }
		// Groups including the whole match.
		size_t SubExpressionCount() const { return size_t(m_groups) + 1; }

		enum EResult
		{
			kNoMatch,
			kMatch,
			kTooComplex
		};
		// The first match at or after start (the text's beginning is where ^ matches).
		EResult Search(std::string_view text, size_t start, std::vector<SRange>& groups) const;
		// Whether the whole text matches.
		EResult Match(std::string_view text) const;

	private:
		enum EOp
		{
			kChar,
			kAny,
			kClass,
			kSplit,
			kJump,
			kSave,
			kMatchOp,
			kBeginLine,
			kEndLine,
			kWordBoundary,
			kNotWordBoundary,
		};
		struct SInstruction
		{
			EOp op;
			int x;
			int y;
		};
		struct SNode;

		std::unique_ptr<SNode> ParseAlternation();
		std::unique_ptr<SNode> ParseBranch();
		std::unique_ptr<SNode> ParseAtom();
		void ParseQuantifier(std::unique_ptr<SNode>& node);
		int ParseClass();
		bool ParseEscapeClass(char c, std::bitset<256>& set);
		int ParseNumber();
		void Emit(const SNode& node);
		int Add(EOp op, int x = 0, int y = 0);
		void Fail(const char* message);

		EResult Run(std::string_view text, size_t start, bool bAnchored, bool bWhole, std::vector<SRange>* pGroups) const;

		std::string_view m_pattern;
		size_t m_position = 0;
		int m_nesting = 0;
		std::string m_error;
		int m_groups = 0;
		std::vector<SInstruction> m_program;
		std::vector<std::bitset<256>> m_classes;
	};
}
