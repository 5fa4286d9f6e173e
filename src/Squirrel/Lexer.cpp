/*
 * Turns source bytes, pulled one at a time through the read callback, into tokens for the
 * compiler. Next keeps one character of lookahead in m_current and updates the line and column
 * counters. Lex skips blanks and comments, then either returns an operator code itself or hands
 * off to ReadNumber, ReadIdentifier or ReadString. Those leave the token's text or value in
 * m_text, m_integer or m_float, and each Lex call overwrites what the previous token left there.
 * The constructor reads the first character, so Lex can be called at once.
 */
#include "Lexer.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace Squirrel
{
	namespace
	{
		// Next also maps a zero byte or a non-positive read result to this code, so a NUL byte in
		// the source ends lexing; it equals TK_END.
		constexpr int kEnd = 0;

		// Built once on first call and shared by ReadIdentifier (name to token) and TokenName
		// (token back to name by linear search); matching is exact and case-sensitive, so "While"
		// lexes as an identifier.
		const std::unordered_map<std::string, int>& Keywords()
		{
			static const std::unordered_map<std::string, int> keywords = {{"while", TK_WHILE}, {"do", TK_DO}, {"if", TK_IF},
				{"else", TK_ELSE}, {"break", TK_BREAK}, {"continue", TK_CONTINUE}, {"return", TK_RETURN}, {"null", TK_NULL},
				{"function", TK_FUNCTION}, {"local", TK_LOCAL}, {"for", TK_FOR}, {"foreach", TK_FOREACH}, {"in", TK_IN},
				{"typeof", TK_TYPEOF}, {"base", TK_BASE}, {"delete", TK_DELETE}, {"try", TK_TRY}, {"catch", TK_CATCH},
				{"throw", TK_THROW}, {"clone", TK_CLONE}, {"yield", TK_YIELD}, {"resume", TK_RESUME}, {"switch", TK_SWITCH},
				{"case", TK_CASE}, {"default", TK_DEFAULT}, {"this", TK_THIS}, {"class", TK_CLASS}, {"extends", TK_EXTENDS},
				{"constructor", TK_CONSTRUCTOR}, {"instanceof", TK_INSTANCEOF}, {"true", TK_TRUE}, {"false", TK_FALSE},
				{"static", TK_STATIC}, {"enum", TK_ENUM}, {"const", TK_CONST}, {"__LINE__", TK___LINE__},
				{"__FILE__", TK___FILE__}, {"rawcall", TK_RAWCALL}};
			return keywords;
		}

		bool IsIdentifierStart(int c)
		{
			return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
		}

		bool IsDigit(int c)
		{
			return c >= '0' && c <= '9';
		}

		// Returns the digit's value or -1, so callers use one call both to test for a hex digit
		// and to get its value; e.g. 'b' gives 11.
		int HexValue(int c)
		{
			if (c >= '0' && c <= '9')
				return c - '0';
			if (c >= 'a' && c <= 'f')
				return c - 'a' + 10;
			if (c >= 'A' && c <= 'F')
				return c - 'A' + 10;
			return -1;
		}

		// Picks one to four bytes by range; e.g. 0xE9 is below 0x800, so it becomes 0xC0|3 = 0xC3
		// followed by 0x80|0x29 = 0xA9.
		void AppendUtf8(std::string& text, uint32_t code)
		{
			if (code < 0x80)
				text += char(code);
			else if (code < 0x800)
			{
				text += char(0xC0 | (code >> 6));
				text += char(0x80 | (code & 0x3F));
			}
			else if (code < 0x10000)
			{
				text += char(0xE0 | (code >> 12));
				text += char(0x80 | ((code >> 6) & 0x3F));
				text += char(0x80 | (code & 0x3F));
			}
			else
			{
				text += char(0xF0 | ((code >> 18) & 0x07));
				text += char(0x80 | ((code >> 12) & 0x3F));
				text += char(0x80 | ((code >> 6) & 0x3F));
				text += char(0x80 | (code & 0x3F));
			}
		}
	}

	// Reading here primes the lookahead, and m_column goes from 0 to 1, so columns are 1-based
	// positions of m_current.
	CLexer::CLexer(SQLEXREADFUNC read, SQUserPointer pReader) : m_read(read), m_pReader(pReader)
	{
		Next();
	}

	void CLexer::Next()
	{
		SQInteger c = m_read(m_pReader);
		// Only the low byte of a positive result is kept; zero or a negative result means no more
		// input.
		m_current = c > 0 ? int(c & 0xFF) : kEnd;
		++m_column;
	}

	// The position is that of the lookahead character, after the token, not its start.
	void CLexer::Error(const std::string& message) const
	{
		throw SCompileError{message, m_line, m_column};
	}

	// Named literal kinds and a few operators come first, then keywords, then single-character
	// codes as themselves; other multi-character codes such as TK_EQ fall through to "?".
	std::string CLexer::TokenName(int token)
	{
		switch (token)
		{
			case TK_IDENTIFIER: return "IDENTIFIER";
			case TK_STRING_LITERAL: return "STRING_LITERAL";
			case TK_INTEGER: return "INTEGER";
			case TK_FLOAT: return "FLOAT";
			case TK_DOUBLE_COLON: return "::";
			case TK_VARPARAMS: return "...";
			case TK_ATTR_OPEN: return "</";
			case TK_ATTR_CLOSE: return "/>";
			case TK_NEWSLOT: return "<-";
			case kEnd: return "END OF FILE";
			default: break;
		}
		for (const auto& [name, value] : Keywords())
		{
			if (value == token)
				return name;
		}
		if (token > 0 && token < 256)
			return std::string(1, char(token));
		return "?";
	}

	void CLexer::BlockComment()
	{
		// The column goes on counting across the comment's line breaks.
		for (;;)
		{
			if (m_current == kEnd)
				Error("missing \"*/\" in comment");
			if (m_current == '*')
			{
				Next();
				if (m_current == '/')
				{
					Next();
					return;
				}
				continue;
			}
			if (m_current == '\n')
				++m_line;
			Next();
		}
	}

	int CLexer::Lex()
	{
		// Set by any newline skipped before the token, and read by the parser through
		// AfterLineBreak.
		m_bLineBreakBefore = false;
		for (;;)
		{
			// Refreshed before each skipped character, so it holds the line where the returned
			// token starts even if m_line moves on later.
			m_tokenLine = m_line;
			switch (m_current)
			{
				case '\n':
					Next();
					// Line and column are updated after Next, so the first character of the new
					// line sits at column 1.
					++m_line;
					m_column = 1;
					m_bLineBreakBefore = true;
					continue;
				case ' ':
				case '\t':
				case '\r': Next(); continue;
				// Line comments stop before the newline, leaving it to the '\n' case to count the
				// line and set the line-break flag.
				case '#':
					while (m_current != '\n' && m_current != kEnd)
						Next();
					continue;
				case '/':
					Next();
					if (m_current == '*')
					{
						Next();
						BlockComment();
						continue;
					}
					if (m_current == '/')
					{
						while (m_current != '\n' && m_current != kEnd)
							Next();
						continue;
					}
					if (m_current == '=')
					{
						Next();
						return m_token = TK_DIVEQ;
					}
					if (m_current == '>')
					{
						Next();
						return m_token = TK_ATTR_CLOSE;
					}
					return m_token = '/';
				case '=':
					Next();
					if (m_current == '=')
					{
						Next();
						return m_token = TK_EQ;
					}
					return m_token = '=';
				// Longest match: "<=" may extend to "<=>", and "<-", "<<" and "</" each take one
				// more character.
				case '<':
					Next();
					if (m_current == '=')
					{
						Next();
						if (m_current == '>')
						{
							Next();
							return m_token = TK_3WAYSCMP;
						}
						return m_token = TK_LE;
					}
					if (m_current == '-')
					{
						Next();
						return m_token = TK_NEWSLOT;
					}
					if (m_current == '<')
					{
						Next();
						return m_token = TK_SHIFTL;
					}
					if (m_current == '/')
					{
						Next();
						return m_token = TK_ATTR_OPEN;
					}
					return m_token = '<';
				case '>':
					Next();
					if (m_current == '=')
					{
						Next();
						return m_token = TK_GE;
					}
					if (m_current == '>')
					{
						Next();
						if (m_current == '>')
						{
							Next();
							return m_token = TK_USHIFTR;
						}
						return m_token = TK_SHIFTR;
					}
					return m_token = '>';
				case '!':
					Next();
					if (m_current == '=')
					{
						Next();
						return m_token = TK_NE;
					}
					return m_token = '!';
				// Only '@' directly followed by '"' starts a verbatim string; the quote is still
				// current, and ReadString skips it as the opening delimiter.
				case '@':
					Next();
					if (m_current == '"')
						return m_token = ReadString('"', true);
					return m_token = '@';
				case '"':
				case '\'': return m_token = ReadString(m_current, false);
				case '{':
				case '}':
				case '(':
				case ')':
				case '[':
				case ']':
				case ';':
				case ',':
				case '?':
				case '^':
				case '~':
				{
					int c = m_current;
					Next();
					return m_token = c;
				}
				// One dot is a token and three are TK_VARPARAMS; exactly two is an error.
				case '.':
					Next();
					if (m_current != '.')
						return m_token = '.';
					Next();
					if (m_current != '.')
						Error("invalid token '..'");
					Next();
					return m_token = TK_VARPARAMS;
				case '&':
					Next();
					if (m_current == '&')
					{
						Next();
						return m_token = TK_AND;
					}
					return m_token = '&';
				case '|':
					Next();
					if (m_current == '|')
					{
						Next();
						return m_token = TK_OR;
					}
					return m_token = '|';
				case ':':
					Next();
					if (m_current == ':')
					{
						Next();
						return m_token = TK_DOUBLE_COLON;
					}
					return m_token = ':';
				case '*':
					Next();
					if (m_current == '=')
					{
						Next();
						return m_token = TK_MULEQ;
					}
					return m_token = '*';
				case '%':
					Next();
					if (m_current == '=')
					{
						Next();
						return m_token = TK_MODEQ;
					}
					return m_token = '%';
				case '-':
					Next();
					if (m_current == '=')
					{
						Next();
						return m_token = TK_MINUSEQ;
					}
					if (m_current == '-')
					{
						Next();
						return m_token = TK_MINUSMINUS;
					}
					return m_token = '-';
				case '+':
					Next();
					if (m_current == '=')
					{
						Next();
						return m_token = TK_PLUSEQ;
					}
					if (m_current == '+')
					{
						Next();
						return m_token = TK_PLUSPLUS;
					}
					return m_token = '+';
				// Returned again on every later call, so the parser may keep asking at the end.
				case kEnd: return m_token = kEnd;
				// Numbers start only with a digit, so ".5" lexes as '.' then 5; any other byte,
				// including those above 127, is an error.
				default:
					if (IsDigit(m_current))
						return m_token = ReadNumber();
					if (IsIdentifierStart(m_current))
						return m_token = ReadIdentifier();
					Error("invalid character");
			}
		}
	}

	int CLexer::ReadIdentifier()
	{
		m_text.clear();
		while (IsIdentifierStart(m_current) || IsDigit(m_current))
		{
			m_text += char(m_current);
			Next();
		}
		auto found = Keywords().find(m_text);
		return found != Keywords().end() ? found->second : TK_IDENTIFIER;
	}

	// m_text collects only decimal and float text; for hex and octal it holds just "0" and the
	// value goes straight to m_integer.
	int CLexer::ReadNumber()
	{
		m_text.clear();
		if (m_current == '0')
		{
			m_text += '0';
			Next();
			// Hex needs one to 16 digits, as many as 64 bits hold; e.g. 0x1F gives 31.
			if (m_current == 'x' || m_current == 'X')
			{
				Next();
				if (HexValue(m_current) < 0)
					Error("expected hex digits after '0x'");
				uint64_t value = 0;
				int digits = 0;
				while (HexValue(m_current) >= 0)
				{
					if (++digits > 16)
						Error("too many digits for an Hex number");
					value = value << 4 | uint64_t(HexValue(m_current));
					Next();
				}
				m_integer = SQInteger(value);
				return TK_INTEGER;
			}
			// A leading 0 followed by digits is octal: 017 gives 1*8+7 = 15, and 08 is an error. A
			// lone 0 or 0.5 falls through to the decimal path.
			if (IsDigit(m_current))
			{
				uint64_t value = 0;
				while (IsDigit(m_current))
				{
					if (m_current > '7')
						Error("invalid octal number");
					value = value * 8 + uint64_t(m_current - '0');
					Next();
				}
				m_integer = SQInteger(value);
				return TK_INTEGER;
			}
		}
		bool bFloat = false;
		while (IsDigit(m_current))
		{
			m_text += char(m_current);
			Next();
		}
		if (m_current == '.')
		{
			bFloat = true;
			m_text += '.';
			Next();
			while (IsDigit(m_current))
			{
				m_text += char(m_current);
				Next();
			}
		}
		// The exponent is stored as 'e' with its optional sign, so 1E+3 reaches strtod as "1e+3";
		// a dot alone, as in "1.", already makes a float.
		if (m_current == 'e' || m_current == 'E')
		{
			bFloat = true;
			m_text += 'e';
			Next();
			if (m_current == '+' || m_current == '-')
			{
				m_text += char(m_current);
				Next();
			}
			if (!IsDigit(m_current))
				Error("exponent expected");
			while (IsDigit(m_current))
			{
				m_text += char(m_current);
				Next();
			}
		}
		if (bFloat)
		{
			m_float = SQFloat(strtod(m_text.c_str(), nullptr));
			return TK_FLOAT;
		}
		// Decimal literals beyond the 64-bit range wrap around.
		uint64_t value = 0;
		for (char c : m_text)
			value = value * 10 + uint64_t(c - '0');
		m_integer = SQInteger(value);
		return TK_INTEGER;
	}

	// Entered with the backslash current; Next moves to the escape letter, and each case consumes
	// it and appends the resulting byte or bytes to m_text.
	void CLexer::ReadEscape()
	{
		Next();
		switch (m_current)
		{
			case 't':
				m_text += '\t';
				Next();
				return;
			case 'a':
				m_text += '\a';
				Next();
				return;
			case 'b':
				m_text += '\b';
				Next();
				return;
			case 'n':
				m_text += '\n';
				Next();
				return;
			case 'r':
				m_text += '\r';
				Next();
				return;
			case 'v':
				m_text += '\v';
				Next();
				return;
			case 'f':
				m_text += '\f';
				Next();
				return;
			case '0':
				m_text += '\0';
				Next();
				return;
			case '\\':
				m_text += '\\';
				Next();
				return;
			case '"':
				m_text += '"';
				Next();
				return;
			case '\'':
				m_text += '\'';
				Next();
				return;
			case 'x':
			case 'u':
			case 'U':
			{
				int maximum = m_current == 'x' ? 2 : m_current == 'u' ? 4 : 8;
				bool bByte = m_current == 'x';
				Next();
				if (HexValue(m_current) < 0)
					Error("hexadecimal number expected");
				uint32_t code = 0;
				for (int n = 0; n < maximum && HexValue(m_current) >= 0; ++n)
				{
					code = code << 4 | uint32_t(HexValue(m_current));
					Next();
				}
				if (bByte)
					m_text += char(code);
				else
					AppendUtf8(m_text, code);
				return;
			}
			default: Error("unrecognised escaper char");
		}
	}

	// Entered with the opening delimiter current. Verbatim strings keep backslashes and may span
	// lines; the others must close on their own line.
	int CLexer::ReadString(int delimiter, bool bVerbatim)
	{
		m_text.clear();
		Next();
		for (;;)
		{
			if (m_current == delimiter)
			{
				Next();
				// In a verbatim string a doubled quote stands for one quote.
				if (bVerbatim && m_current == delimiter)
				{
					m_text += char(delimiter);
					Next();
					continue;
				}
				break;
			}
			switch (m_current)
			{
				case kEnd: Error("unfinished string");
				case '\n':
					if (!bVerbatim)
						Error("newline in a constant");
					m_text += '\n';
					Next();
					++m_line;
					break;
				case '\\':
					if (bVerbatim)
					{
						m_text += '\\';
						Next();
					}
					else
						ReadEscape();
					break;
				default:
					m_text += char(m_current);
					Next();
					break;
			}
		}
		// A single-quoted constant must hold exactly one byte and becomes an integer sign-extended
		// through signed char: 'A' gives 65 and '\xFF' gives -1.
		if (delimiter == '\'')
		{
			if (m_text.empty())
				Error("empty constant");
			if (m_text.size() > 1)
				Error("constant too long");
			m_integer = static_cast<signed char>(m_text[0]);
			return TK_INTEGER;
		}
		return TK_STRING_LITERAL;
	}
}
