/*
 * Parses a source file made only of C-style enum declarations and defines each enumerator as a
 * named integer through the given define handlers. Assemble lexes one token, hands each
 * declaration to ParseEnumeration, and stops at the first failure, logging the file name, line and
 * message. An underlying type must be built from names registered with RegisterType, where a size
 * of 0 marks a modifier. Values may be integers or earlier enumerators, and an unvalued enumerator
 * counts up from the one before it.
 */
#include "Engine/SourceCodeParser.h"

#include <cstdarg>
#include <cstdio>

#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Lexer.h"
#include "Engine/Text.h"

namespace Vantor3D
{
	void CSourceCodeParser::RegisterType(const char* name, uint32_t size)
	{
		// Registering the same name again replaces its size.
		m_Types[name] = size;
	}

	bool CSourceCodeParser::Assemble(Stream* pStream, const char* fileName, CDefineHandlers& defines)
	{
		CTextReader reader(pStream);
		CLexer lexer(reader);
		// Both pointers refer to Assemble's locals and arguments, and are cleared before it
		// returns.
		m_pLexer = &lexer;
		m_pDefines = &defines;
		// The values are reset on each call, so a value can only name enumerators from the same
		// file.
		m_Values.clear();
		m_Error.clear();
		m_iErrorLine = 0;

		bool complete = true;
		// The token is lexed here, so ParseEnumeration begins on its "enum" token already current.
		while (lexer.Lex() != TOKEN_END)
		{
			if (!ParseEnumeration())
			{
				complete = false;
				if (Context* pContext = GetContext())
					pContext->LogError("%s(%d): %s", fileName, m_iErrorLine, m_Error.c_str());
				break;
			}
		}
		m_pLexer = nullptr;
		m_pDefines = nullptr;
		return complete;
	}

	bool CSourceCodeParser::Fail(const char* format, ...)
	{
		char message[CLexer::kMaximumError];
		va_list arguments;
		va_start(arguments, format);
		// vsnprintf cuts a message that is too long down to the buffer's size.
		vsnprintf(message, sizeof(message), format, arguments);
		va_end(arguments);
		m_Error = message;
		m_iErrorLine = m_pLexer->GetLine();
		return false;
	}

	// A lexer error is reported with the lexer's own message.
	bool CSourceCodeParser::FailUnexpected()
	{
		switch (m_pLexer->GetToken())
		{
			case TOKEN_ERROR: return Fail("%s", m_pLexer->GetError());
			case TOKEN_IDENTIFIER: return Fail("unexpected identifier '%s'", m_pLexer->GetTokenText().c_str());
			default: return Fail("unexpected '%s'", m_pLexer->GetTokenText().c_str());
		}
	}

	bool CSourceCodeParser::FailExpected(const char* expected)
	{
		if (m_pLexer->GetToken() == TOKEN_ERROR)
			return FailUnexpected();
		return Fail("got '%s' expected '%s'", m_pLexer->GetTokenText().c_str(), expected);
	}

	bool CSourceCodeParser::ParseEnumeration()
	{
		if (m_pLexer->GetToken() != TOKEN_ENUM)
			return FailUnexpected();
		if (m_pLexer->Lex() != TOKEN_IDENTIFIER)
			return FailExpected("identifier");
		switch (m_pLexer->Lex())
		{
			// A forward declaration.
			case ';': return true;
			case ':':
				if (!ParseUnderlyingType())
					return false;
				break;
			case '{': break;
			default: return FailUnexpected();
		}
		if (!ParseEnumerators())
			return false;
		if (m_pLexer->Lex() != ';')
			return FailExpected(";");
		return true;
	}

	// One or more known type names up to the "{"; a modifier must be followed by a sized
	// type. The type does not limit the values.
	bool CSourceCodeParser::ParseUnderlyingType()
	{
		bool needsType = true;
		while (true)
		{
			int32_t token = m_pLexer->Lex();
			if (token == '{' && !needsType)
				return true;
			if (token != TOKEN_IDENTIFIER)
				return FailUnexpected();
			auto type = m_Types.find(m_pLexer->GetIdentifier());
			if (type == m_Types.end())
				return FailUnexpected();
			// For example, with "unsigned" registered as 0 and "int" as 4, "unsigned {" fails,
			// while "unsigned int {" and "int {" are accepted.
			needsType = type->second == 0;
		}
	}

	bool CSourceCodeParser::ParseEnumerators()
	{
		uint32_t next = 0;
		while (true)
		{
			int32_t token = m_pLexer->Lex();
			if (token == '}')
				return true;
			if (token != TOKEN_IDENTIFIER)
				return FailUnexpected();
			std::string name = m_pLexer->GetIdentifier();
			token = m_pLexer->Lex();
			if (token == '=')
			{
				int32_t value = 0;
				if (!ParseValue(value))
					return false;
				Record(name, value);
				// The increment is done in uint32_t, so the largest int32_t value wraps instead of
				// overflowing. For example, "A = 5, B," gives B the value 6.
				next = static_cast<uint32_t>(value) + 1;
				if (m_pLexer->Lex() != ',')
					return FailExpected(",");
			}
			else if (token == ',')
			{
				Record(name, static_cast<int32_t>(next));
				++next;
			}
			// The last enumerator, unvalued and without its ",", is not defined.
			else if (token == '}')
			{
				return true;
			}
			else
			{
				return FailUnexpected();
			}
		}
	}

	bool CSourceCodeParser::ParseValue(int32_t& value)
	{
		int32_t token = m_pLexer->Lex();
		if (token == TOKEN_INTEGER)
		{
			// Only the low 32 bits are kept. For example, 0xFFFFFFFF becomes -1.
			value = static_cast<int32_t>(static_cast<uint32_t>(m_pLexer->GetInteger()));
			return true;
		}
		if (token != TOKEN_IDENTIFIER)
			return FailUnexpected();
		// Only enumerators recorded earlier in this file resolve. There is no arithmetic on
		// values.
		auto earlier = m_Values.find(m_pLexer->GetIdentifier());
		if (earlier == m_Values.end())
			return FailUnexpected();
		value = earlier->second;
		return true;
	}

	void CSourceCodeParser::Record(const std::string& name, int32_t value)
	{
		// A repeated name overwrites its earlier value and is defined again.
		m_Values[name] = value;
		m_pDefines->Define(name.c_str(), value);
	}
}
