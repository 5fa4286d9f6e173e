#pragma once

#include <string>

#include "Squirrel/SquirrelApi.h"

namespace Squirrel
{
	// Tokens beyond single characters (which are their own code).
	enum EToken
	{
		TK_END = 0,
		TK_IDENTIFIER = 258,
		TK_STRING_LITERAL,
		TK_INTEGER,
		TK_FLOAT,
		TK_BASE,
		TK_DELETE,
		TK_EQ,
		TK_NE,
		TK_LE,
		TK_GE,
		TK_SWITCH,
		TK_ARROW,
		TK_AND,
		TK_OR,
		TK_IF,
		TK_ELSE,
		TK_WHILE,
		TK_BREAK,
		TK_FOR,
		TK_DO,
		TK_NULL,
		TK_FOREACH,
		TK_IN,
		TK_NEWSLOT,
		TK_MODULO,
		TK_LOCAL,
		TK_CLONE,
		TK_FUNCTION,
		TK_RETURN,
		TK_TYPEOF,
		TK_UMINUS,
		TK_PLUSEQ,
		TK_MINUSEQ,
		TK_CONTINUE,
		TK_YIELD,
		TK_TRY,
		TK_CATCH,
		TK_THROW,
		TK_SHIFTL,
		TK_SHIFTR,
		TK_RESUME,
		TK_DOUBLE_COLON,
		TK_CASE,
		TK_DEFAULT,
		TK_THIS,
		TK_PLUSPLUS,
		TK_MINUSMINUS,
		TK_3WAYSCMP,
		TK_USHIFTR,
		TK_CLASS,
		TK_EXTENDS,
		TK_CONSTRUCTOR,
		TK_INSTANCEOF,
		TK_VARPARAMS,
		TK___LINE__,
		TK___FILE__,
		TK_TRUE,
		TK_FALSE,
		TK_MULEQ,
		TK_DIVEQ,
		TK_MODEQ,
		TK_ATTR_OPEN,
		TK_ATTR_CLOSE,
		TK_STATIC,
		TK_ENUM,
		TK_CONST,
		TK_RAWCALL,
	};

	// A compile error: the message with the line and column where the compiler stopped.
	struct SCompileError
	{
		std::string message;
		SQInteger line;
		SQInteger column;
	};

	// Turns the characters of a source into tokens. Positions follow the character after
	// the current token: that is where errors are reported.
	class CLexer
	{
	public:
		CLexer(SQLEXREADFUNC read, SQUserPointer pReader);

		int Lex();
		[[noreturn]] void Error(const std::string& message) const;
		static std::string TokenName(int token);

		int Token() const { return m_token; }
		// Whether a line break came before the current token.
		bool AfterLineBreak() const { return m_bLineBreakBefore; }
		SQInteger Line() const { return m_line; }
		SQInteger Column() const { return m_column; }
		SQInteger TokenLine() const { return m_tokenLine; }
		const std::string& Text() const { return m_text; }
		SQInteger IntegerValue() const { return m_integer; }
		SQFloat FloatValue() const { return m_float; }

	private:
		void Next();
		int ReadNumber();
		int ReadString(int delimiter, bool bVerbatim);
		void ReadEscape();
		void BlockComment();
		int ReadIdentifier();

		SQLEXREADFUNC m_read;
		SQUserPointer m_pReader;
		int m_current = 0;
		SQInteger m_line = 1;
		SQInteger m_column = 0;
		SQInteger m_tokenLine = 1;
		int m_token = 0;
		bool m_bLineBreakBefore = false;
		std::string m_text;
		SQInteger m_integer = 0;
		SQFloat m_float = 0;
	};
}
