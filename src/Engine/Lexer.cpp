/*
 * Turns a byte range of script text into tokens, one per call to Lex. Lex skips blanks and
 * comments, then picks a reader from the first byte: identifiers and keywords, numbers, quoted or
 * verbatim strings, or operators. Every reader moves one shared position through Advance or
 * SkipTo, which also count lines, and leaves the token's value in a member: the identifier, the
 * number's text and value, or the string. Fail stores a message and makes TOKEN_ERROR the current
 * token, and from then on Lex returns nothing else. The same keyword and operator tables serve
 * lexing and GetTokenSpelling.
 */
#include "Engine/Lexer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Engine/Context.h"
#include "Engine/Text.h"

namespace Vantor3D
{
	namespace
	{
		// A spelling paired with its token, so one table can turn text into a token and a token
		// back into text.
		struct tSpelling
		{
			const char* text;
			int32_t token;
		};

		// ReadIdentifier compares whole words, so the order here does not matter; a name that is
		// not found is an identifier.
		constexpr tSpelling kKeywords[] = {
			{"base", TOKEN_BASE},
			{"break", TOKEN_BREAK},
			{"case", TOKEN_CASE},
			{"catch", TOKEN_CATCH},
			{"class", TOKEN_CLASS},
			{"clone", TOKEN_CLONE},
			{"continue", TOKEN_CONTINUE},
			{"const", TOKEN_CONST},
			{"default", TOKEN_DEFAULT},
			{"delete", TOKEN_DELETE},
			{"else", TOKEN_ELSE},
			{"enum", TOKEN_ENUM},
			{"extends", TOKEN_EXTENDS},
			{"for", TOKEN_FOR},
			{"foreach", TOKEN_FOREACH},
			{"function", TOKEN_FUNCTION},
			{"if", TOKEN_IF},
			{"in", TOKEN_IN},
			{"local", TOKEN_LOCAL},
			{"null", TOKEN_NULL},
			{"resume", TOKEN_RESUME},
			{"return", TOKEN_RETURN},
			{"switch", TOKEN_SWITCH},
			{"this", TOKEN_THIS},
			{"throw", TOKEN_THROW},
			{"try", TOKEN_TRY},
			{"typeof", TOKEN_TYPEOF},
			{"while", TOKEN_WHILE},
			{"yield", TOKEN_YIELD},
			{"constructor", TOKEN_CONSTRUCTOR},
			{"instanceof", TOKEN_INSTANCEOF},
			{"true", TOKEN_TRUE},
			{"false", TOKEN_FALSE},
			{"static", TOKEN_STATIC},
			{"__LINE__", TOKEN_LINE},
			{"__FILE__", TOKEN_FILE},
			{"rawcall", TOKEN_RAWCALL},
		};

		// Longest first, so that "<=>" wins over "<=" and ">>>" over ">>".
		constexpr tSpelling kOperators[] = {
			{"<=>", TOKEN_THREE_WAY_COMPARE},
			{">>>", TOKEN_UNSIGNED_SHIFT_RIGHT},
			{"...", TOKEN_VARIABLE_ARGUMENTS},
			{"==", TOKEN_EQUAL},
			{"!=", TOKEN_NOT_EQUAL},
			{"<=", TOKEN_LESS_EQUAL},
			{">=", TOKEN_GREATER_EQUAL},
			{"&&", TOKEN_AND},
			{"||", TOKEN_OR},
			{"+=", TOKEN_PLUS_EQUAL},
			{"-=", TOKEN_MINUS_EQUAL},
			{"*=", TOKEN_MULTIPLY_EQUAL},
			{"/=", TOKEN_DIVIDE_EQUAL},
			{"%=", TOKEN_MODULO_EQUAL},
			{"++", TOKEN_PLUS_PLUS},
			{"--", TOKEN_MINUS_MINUS},
			{"<-", TOKEN_NEW_SLOT},
			{"<<", TOKEN_SHIFT_LEFT},
			{">>", TOKEN_SHIFT_RIGHT},
			{"::", TOKEN_DOUBLE_COLON},
			{"->", TOKEN_ARROW},
			{"</", TOKEN_ATTRIBUTE_OPEN},
			{"/>", TOKEN_ATTRIBUTE_CLOSE},
		};

		// Only ASCII letters and underscore can start or continue a name; bytes of 0x80 and up go
		// on to ReadOperator.
		bool IsLetter(int c)
		{
			return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
		}

		bool IsDigit(int c)
		{
			return c >= '0' && c <= '9';
		}

		// Gives 0 to 15, or -1, and callers stop on -1; the -1 that Peek returns at the end also
		// gives -1.
		int HexValue(int c)
		{
			if (IsDigit(c))
				return c - '0';
			if (c >= 'a' && c <= 'f')
				return c - 'a' + 10;
			if (c >= 'A' && c <= 'F')
				return c - 'A' + 10;
			return -1;
		}

		// Line ends and blanks separate tokens; every other byte below the blank is refused.
		bool IsWhiteSpace(int c)
		{
			return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
		}

		// A string escape's character; -1 for a letter that is no escape.
		int EscapedCharacter(int c)
		{
			switch (c)
			{
				case 't': return '\t';
				case 'a': return '\a';
				case 'b': return '\b';
				case 'n': return '\n';
				case 'r': return '\r';
				case 'v': return '\v';
				case 'f': return '\f';
				case '0': return '\0';
				case '\\': return '\\';
				case '"': return '"';
				case '\'': return '\'';
				default: return -1;
			}
		}

		// A "\x" escape reads at most this many hexadecimal digits: one byte.
		constexpr int kMaximumEscapeDigits = 2;
	}

	// Delegates first with no text, then loads the reader and keeps the pointer and length it
	// reports; the lexer copies no text.
	CLexer::CLexer(CTextReader& reader, uint32_t integerBits) : CLexer(nullptr, 0, integerBits)
	{
		reader.Load();
		m_pText = reader.GetText();
		m_uiLength = reader.GetTextLength();
	}

	// Any width other than 64 becomes 32, which sets the decimal overflow limit and the
	// hexadecimal digit count. The text is bounded by length alone and need not end in a null
	// byte.
	CLexer::CLexer(const char* text, size_t length, uint32_t integerBits)
		: m_pText(text), m_uiLength(length), m_uiIntegerBits(integerBits == 64 ? 64 : 32)
	{
	}

	// Bytes come back as 0 to 255, so a high byte is never taken for the -1 end mark.
	int CLexer::Peek(size_t ahead) const
	{
		size_t position = m_uiPosition + ahead;
		return position < m_uiLength ? static_cast<uint8_t>(m_pText[position]) : -1;
	}

	// Lines are counted here and in SkipTo, and every move past a newline goes through one of the
	// two, so m_iLine stays right. At the end of the text it does nothing.
	void CLexer::Advance()
	{
		if (m_uiPosition >= m_uiLength)
			return;
		if (m_pText[m_uiPosition] == '\n')
			++m_iLine;
		++m_uiPosition;
	}

	// The message is cut to fit m_szError. Returning the token lets callers write "return
	// Fail(...)".
	int32_t CLexer::Fail(const char* format, ...)
	{
		va_list arguments;
		va_start(arguments, format);
		vsnprintf(m_szError, sizeof(m_szError), format, arguments);
		va_end(arguments);
		m_iToken = TOKEN_ERROR;
		return m_iToken;
	}

	int32_t CLexer::Lex()
	{
		// An error is where the lexer stays: what follows it is not read.
		if (m_iToken == TOKEN_ERROR)
			return m_iToken;
		while (true)
		{
			int c = Peek();
			if (c < 0)
				return m_iToken = TOKEN_END;
			if (IsWhiteSpace(c))
			{
				SkipWhile(IsWhiteSpace);
				continue;
			}
			// '#' and "//" both run to the end of the line; the newline itself is left for the
			// whitespace skip.
			if (c == '#' || (c == '/' && Peek(1) == '/'))
			{
				SkipLine();
				continue;
			}
			if (c == '/' && Peek(1) == '*')
			{
				if (!SkipBlockComment())
					return Fail("missing \"*/\" in comment");
				continue;
			}
			if (IsLetter(c))
				return m_iToken = ReadIdentifier();
			if (IsDigit(c))
				return m_iToken = ReadNumber();
			if (c == '"' || c == '\'')
				return m_iToken = ReadString(c);
			// An '@' that is not followed by a quote is not a string start and goes on to
			// ReadOperator.
			if (c == '@' && Peek(1) == '"')
				return m_iToken = ReadVerbatimString();
			// Blanks and line ends were taken above, so any other byte below the blank that
			// reaches here is refused, and so is 0x7F.
			if (c < ' ' || c == 0x7F)
				return Fail("unexpected character(control)");
			// Every byte that reaches here, including bytes 0x80 and up, becomes an operator or a
			// single-byte token.
			return m_iToken = ReadOperator();
		}
	}

	// Moves forward to position, which must not be before the current one. memchr finds each
	// newline on the way so m_iLine counts it, without one Advance per byte.
	void CLexer::SkipTo(size_t position)
	{
		while (const void* pLineEnd = memchr(m_pText + m_uiPosition, '\n', position - m_uiPosition))
		{
			++m_iLine;
			m_uiPosition = static_cast<const char*>(pLineEnd) - m_pText + 1;
		}
		m_uiPosition = position;
	}

	// Takes a plain function pointer, so only lambdas without captures can be passed, which is
	// what the readers do.
	void CLexer::SkipWhile(bool (*belongs)(int))
	{
		size_t end = m_uiPosition;
		while (end < m_uiLength && belongs(static_cast<uint8_t>(m_pText[end])))
			++end;
		SkipTo(end);
	}

	void CLexer::SkipLine()
	{
		// Stops on the newline, not past it, so the line counting happens in the whitespace skip.
		const void* pLineEnd = memchr(m_pText + m_uiPosition, '\n', m_uiLength - m_uiPosition);
		SkipTo(pLineEnd ? static_cast<const char*>(pLineEnd) - m_pText : m_uiLength);
	}

	bool CLexer::SkipBlockComment()
	{
		size_t end = std::string_view(m_pText, m_uiLength).find("*/", m_uiPosition + 2);
		if (end == std::string_view::npos)
		{
			SkipTo(m_uiLength);
			return false;
		}
		SkipTo(end + 2);
		return true;
	}

	int32_t CLexer::ReadIdentifier()
	{
		size_t start = m_uiPosition;
		SkipWhile([](int c) { return IsLetter(c) || IsDigit(c); });
		// Copied into m_Identifier before the keyword search, so the spelling stays available to
		// GetTokenText.
		m_Identifier.assign(m_pText + start, m_uiPosition - start);
		for (const tSpelling& keyword : kKeywords)
		{
			if (m_Identifier == keyword.text)
				return keyword.token;
		}
		return TOKEN_IDENTIFIER;
	}

	int32_t CLexer::ReadNumber()
	{
		if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X'))
			return ReadHexNumber();

		// Digits, then an optional '.' with more digits, then an optional exponent. Any '.' or
		// exponent makes a float: "1." and "1e5" are floats, and "1e" fails because the exponent
		// needs a digit.
		size_t start = m_uiPosition;
		SkipWhile(IsDigit);
		bool isFloat = false;
		if (Peek() == '.')
		{
			isFloat = true;
			Advance();
			SkipWhile(IsDigit);
		}
		if (Peek() == 'e' || Peek() == 'E')
		{
			isFloat = true;
			Advance();
			if (Peek() == '+' || Peek() == '-')
				Advance();
			if (!IsDigit(Peek()))
				return Fail("exponent expected");
			SkipWhile(IsDigit);
		}
		m_NumberText.assign(m_pText + start, m_uiPosition - start);
		if (isFloat)
		{
			// strtod reads exactly the text that was scanned, so its end pointer is not needed.
			m_dFloat = strtod(m_NumberText.c_str(), nullptr);
			return TOKEN_FLOAT;
		}

		// A leading 0 makes the rest octal.
		bool octal = m_NumberText.size() > 1 && m_NumberText[0] == '0';
		// A lone "0" has size 1 and stays decimal. "017" gives 15, and "08" fails below.
		uint64_t base = octal ? 8 : 10;
		uint64_t limit = m_uiIntegerBits == 64 ? UINT64_MAX : UINT32_MAX;
		uint64_t value = 0;
		for (char digit : m_NumberText)
		{
			uint64_t digitValue = static_cast<uint64_t>(digit - '0');
			if (octal && digitValue >= 8)
				return Fail("invalid octal number");
			// A constant that does not fit the integer width would silently become another
			// number.
			if (value > (limit - digitValue) / base)
				return Fail("constant too long");
			// Example with 32 bits: once value is 429496729, digit 5 passes ((4294967295 - 5) / 10
			// = 429496729) and gives 4294967295, while digit 6 is refused because its bound is
			// 429496728.
			value = value * base + digitValue;
		}
		m_uiInteger = value;
		return TOKEN_INTEGER;
	}

	// Skips "0x", then allows at most 8 digits for 32-bit integers or 16 for 64-bit ones, so the
	// shifted value always fits. Leading zeros count, so "0x000000001" fails at 32 bits.
	int32_t CLexer::ReadHexNumber()
	{
		size_t start = m_uiPosition;
		Advance();
		Advance();
		uint64_t value = 0;
		uint32_t digits = 0;
		while (HexValue(Peek()) >= 0)
		{
			if (++digits > m_uiIntegerBits / 4)
				return Fail("too many digits for an Hex number");
			value = value << 4 | static_cast<uint64_t>(HexValue(Peek()));
			Advance();
		}
		// A bare "0x" with no digits after it.
		if (digits == 0)
			return Fail("empty constant");
		m_NumberText.assign(m_pText + start, m_uiPosition - start);
		m_uiInteger = value;
		return TOKEN_INTEGER;
	}

	// Called with the position just after the backslash. After 'x' it takes at most two hex
	// digits, so "\x414" gives byte 0x41 followed by a plain '4'. It returns false, adding
	// nothing, for an unknown letter or an 'x' with no digit.
	bool CLexer::ReadEscape(std::string& out)
	{
		int c = Peek();
		if (c == 'x')
		{
			Advance();
			int value = 0;
			int digits = 0;
			while (digits < kMaximumEscapeDigits && HexValue(Peek()) >= 0)
			{
				value = value * 16 + HexValue(Peek());
				Advance();
				++digits;
			}
			if (digits == 0)
				return false;
			out += static_cast<char>(value);
			return true;
		}
		int escaped = EscapedCharacter(c);
		if (escaped < 0)
			return false;
		Advance();
		out += static_cast<char>(escaped);
		return true;
	}

	// Called on the opening quote. Escapes and plain runs are collected into m_String, and
	// reaching a line end or the end of the text before the closing quote fails.
	int32_t CLexer::ReadString(int delimiter)
	{
		Advance();
		m_String.clear();
		while (true)
		{
			int c = Peek();
			if (c < 0)
				return Fail("unfinished string");
			if (c == '\n')
				return Fail("newline in a constant");
			if (c == delimiter)
			{
				Advance();
				break;
			}
			if (c == '\\')
			{
				Advance();
				if (Peek() < 0)
					return Fail("unfinished string");
				if (!ReadEscape(m_String))
					return Fail("unrecognised escaper char");
				continue;
			}
			// Plain characters are taken as one run.
			size_t start = m_uiPosition;
			SkipWhile([](int next) { return next != '\n' && next != '\\' && next != '"' && next != '\''; });
			// The run stops at either kind of quote, so in "it's" it stops at the apostrophe with
			// nothing taken; this Advance then takes that quote as a plain byte.
			if (m_uiPosition == start)
				Advance();
			m_String.append(m_pText + start, m_uiPosition - start);
		}
		// A double-quoted constant is a string even when it is empty.
		if (delimiter == '"')
			return TOKEN_STRING;

		// A character constant is the integer value of its one character.
		if (m_String.empty())
			return Fail("empty constant");
		if (m_String.size() != 1)
			return Fail("error parsing the string");
		// Taken as unsigned, so a high byte gives 128 to 255. The quoted text is kept so that
		// GetTokenText shows the constant as it was written.
		m_uiInteger = static_cast<uint8_t>(m_String[0]);
		m_NumberText = "'" + m_String + "'";
		return TOKEN_INTEGER;
	}

	// @"..." spans lines and has no escapes; "" stands for one quote.
	int32_t CLexer::ReadVerbatimString()
	{
		Advance();
		Advance();
		m_String.clear();
		while (true)
		{
			int c = Peek();
			if (c < 0)
				return Fail("unfinished string");
			// The quote is consumed before it is tested: a pair "" adds one quote and the loop
			// goes on, and a lone quote ends the string.
			Advance();
			if (c == '"')
			{
				if (Peek() != '"')
					return TOKEN_STRING;
				Advance();
			}
			m_String += static_cast<char>(c);
		}
	}

	// Tries each spelling in table order, checking first that enough text remains, so a longer
	// spelling listed earlier wins. When none matches, the byte itself is the token.
	int32_t CLexer::ReadOperator()
	{
		for (const tSpelling& spelling : kOperators)
		{
			size_t length = strlen(spelling.text);
			if (m_uiLength - m_uiPosition >= length && memcmp(m_pText + m_uiPosition, spelling.text, length) == 0)
			{
				for (size_t i = 0; i < length; ++i)
					Advance();
				return spelling.token;
			}
		}
		int c = Peek();
		// "." and "..." are tokens, ".." is not.
		if (c == '.' && Peek(1) == '.')
			return Fail("invalid token '..'");
		Advance();
		return c;
	}

	// Used for messages. Single-byte tokens print as that byte, table tokens as their spelling,
	// and tokens that carry a value by their kind; anything else, TOKEN_ERROR included, reads
	// "error".
	std::string CLexer::GetTokenSpelling(int32_t token)
	{
		if (token == TOKEN_END)
			return "end of file";
		if (token > 0 && token < TOKEN_IDENTIFIER)
			return std::string(1, static_cast<char>(token));
		for (const tSpelling& spelling : kOperators)
		{
			if (spelling.token == token)
				return spelling.text;
		}
		for (const tSpelling& keyword : kKeywords)
		{
			if (keyword.token == token)
				return keyword.text;
		}
		switch (token)
		{
			case TOKEN_IDENTIFIER: return "identifier";
			case TOKEN_INTEGER: return "integer";
			case TOKEN_FLOAT: return "float";
			case TOKEN_STRING: return "string";
			default: return "error";
		}
	}

	std::string CLexer::GetTokenText() const
	{
		// The text goes into log lines: control bytes of a constant must not reach a terminal.
		switch (m_iToken)
		{
			case TOKEN_IDENTIFIER: return PrintableText(m_Identifier);
			case TOKEN_INTEGER:
			case TOKEN_FLOAT: return PrintableText(m_NumberText);
			case TOKEN_STRING: return PrintableText(m_String);
			default: return PrintableText(GetTokenSpelling(m_iToken));
		}
	}
}
