<?xml version="1.0" encoding="UTF-8"?>
<!-- The pieces every printed report is made of, included by each report
     kind's sheet (<xsl:include href="../Common/ReportCommon.xsl"/>):

       report-head      head of the HTML: title, the shared styles
                        (htmlfiles/ReportCommon.css) and the kind's own
       title-block      title, scanner, serial number, date, operator,
                        software version and the verdict in words and colour
       summary-table    the figures that decide the verdict against their
       summary-row      limits (one row each, passed as the table's rows)
       number           a number with its unit at a fixed precision, or why
                        there is none
       value-or-missing a text, or why there is none
       picture          a picture the run drew (ReportPictures), or why
                        there is none
       vector-table     a long list of numbers as a table with its count,
                        minimum, mean and maximum
       missing-note     what an incomplete report lacks (missing-item rows)
       values-table     a container's values, numbers formatted
       file-stem        a file path's name without folders and extension

     Labels come from the plug-in's string table through lbl:text(key);
     no key is ever printed. Reads the report XML form: <Container name>
     holding <Value name type> and <Container> children. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:lbl="urn:kyr:report-labels" exclude-result-prefixes="lbl">

  <!-- ================================================================ head -->
  <xsl:template name="report-head">
    <xsl:param name="title"/>
    <xsl:param name="kind-css" select="''"/>
    <head>
      <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
      <title><xsl:value-of select="$title"/></title>
      <link rel="stylesheet" type="text/css" href="htmlfiles/ReportCommon.css"/>
      <xsl:if test="$kind-css != ''">
        <link rel="stylesheet" type="text/css" href="{$kind-css}"/>
      </xsl:if>
    </head>
  </xsl:template>

  <!-- ============================================================ verdicts -->
  <!-- verdict: 'passed', 'failed' or 'incomplete'. -->
  <xsl:template name="verdict-word">
    <xsl:param name="verdict"/>
    <xsl:choose>
      <xsl:when test="$verdict = 'passed'"><xsl:value-of select="lbl:text('IDS_REPORT_PASSED')"/></xsl:when>
      <xsl:when test="$verdict = 'incomplete'"><xsl:value-of select="lbl:text('IDS_REPORT_INCOMPLETE')"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="lbl:text('IDS_REPORT_FAILED')"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="verdict-class">
    <xsl:param name="verdict"/>
    <xsl:choose>
      <xsl:when test="$verdict = 'passed'">verdict-passed</xsl:when>
      <xsl:when test="$verdict = 'incomplete'">verdict-incomplete</xsl:when>
      <xsl:otherwise>verdict-failed</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- ====================================================== values, numbers -->
  <xsl:template name="missing">
    <xsl:param name="reason" select="''"/>
    <span class="missing">
      <xsl:choose>
        <xsl:when test="normalize-space($reason) != ''"><xsl:value-of select="$reason"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="lbl:text('IDS_REPORT_NOT_RECORDED')"/></xsl:otherwise>
      </xsl:choose>
    </span>
  </xsl:template>

  <xsl:template name="value-or-missing">
    <xsl:param name="value"/>
    <xsl:param name="reason" select="''"/>
    <xsl:choose>
      <xsl:when test="normalize-space($value) != ''"><xsl:value-of select="normalize-space($value)"/></xsl:when>
      <xsl:otherwise><xsl:call-template name="missing"><xsl:with-param name="reason" select="$reason"/></xsl:call-template></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- True ('1') when the text is a finite number. -->
  <xsl:template name="is-number">
    <xsl:param name="value"/>
    <xsl:variable name="n" select="number(normalize-space($value))"/>
    <xsl:if test="normalize-space($value) != '' and $n = $n and $n - $n = 0">1</xsl:if>
  </xsl:template>

  <!-- A number at the precision of `pattern` (format-number) with its unit;
       `scale` multiplies it first (e.g. 1000 for metres to millimetres). -->
  <xsl:template name="number">
    <xsl:param name="value"/>
    <xsl:param name="unit" select="''"/>
    <xsl:param name="pattern" select="'0.000'"/>
    <xsl:param name="scale" select="1"/>
    <xsl:param name="reason" select="''"/>
    <xsl:variable name="ok"><xsl:call-template name="is-number"><xsl:with-param name="value" select="$value"/></xsl:call-template></xsl:variable>
    <xsl:choose>
      <xsl:when test="$ok = '1'">
        <xsl:variable name="shown" select="format-number(number(normalize-space($value)) * $scale, $pattern)"/>
        <span class="number">
          <xsl:choose>
            <!-- A value that rounds to zero shows no sign. -->
            <xsl:when test="starts-with($shown, '-') and translate($shown, '-0.,', '') = ''"><xsl:value-of select="substring($shown, 2)"/></xsl:when>
            <xsl:otherwise><xsl:value-of select="$shown"/></xsl:otherwise>
          </xsl:choose>
          <xsl:if test="$unit != ''"><xsl:text>&#160;</xsl:text><xsl:value-of select="$unit"/></xsl:if></span>
      </xsl:when>
      <xsl:when test="normalize-space($value) != ''">
        <xsl:call-template name="missing"><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_COMPUTED')"/></xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:call-template name="missing"><xsl:with-param name="reason" select="$reason"/></xsl:call-template></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- ========================================================= title block -->
  <xsl:template name="title-block">
    <xsl:param name="title"/>
    <xsl:param name="scanner" select="lbl:text('IDS_REPORT_SCANNER_MODEL')"/>
    <xsl:param name="serial"/>
    <xsl:param name="date"/>
    <xsl:param name="operator"/>
    <xsl:param name="version"/>
    <xsl:param name="verdict"/>
    <xsl:param name="verdict-detail" select="''"/>
    <!-- A report kind with labels of its own names them here. -->
    <xsl:param name="label-scanner" select="lbl:text('IDS_REPORT_SCANNER')"/>
    <xsl:param name="label-serial" select="lbl:text('IDS_REPORT_SERIAL')"/>
    <xsl:param name="label-date" select="lbl:text('IDS_REPORT_DATE')"/>
    <xsl:param name="label-operator" select="lbl:text('IDS_REPORT_OPERATOR')"/>
    <xsl:param name="label-version" select="lbl:text('IDS_REPORT_SOFTWARE')"/>
    <xsl:param name="label-verdict" select="lbl:text('IDS_REPORT_VERDICT')"/>
    <!-- The verdict in the kind's own words (else Passed, Failed, Incomplete). -->
    <xsl:param name="verdict-text" select="''"/>
    <xsl:variable name="class"><xsl:call-template name="verdict-class"><xsl:with-param name="verdict" select="$verdict"/></xsl:call-template></xsl:variable>
    <xsl:variable name="word">
      <xsl:choose>
        <xsl:when test="normalize-space($verdict-text) != ''"><xsl:value-of select="normalize-space($verdict-text)"/></xsl:when>
        <xsl:otherwise><xsl:call-template name="verdict-word"><xsl:with-param name="verdict" select="$verdict"/></xsl:call-template></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <div class="title-block {$class}">
      <h1><xsl:value-of select="$title"/></h1>
      <table class="title-block">
        <tr>
          <th><xsl:value-of select="$label-scanner"/></th>
          <td><xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="$scanner"/></xsl:call-template></td>
          <th><xsl:value-of select="$label-serial"/></th>
          <td><xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="$serial"/></xsl:call-template></td>
        </tr>
        <tr>
          <th><xsl:value-of select="$label-date"/></th>
          <td><xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="$date"/></xsl:call-template></td>
          <th><xsl:value-of select="$label-operator"/></th>
          <td><xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="$operator"/></xsl:call-template></td>
        </tr>
        <tr>
          <th><xsl:value-of select="$label-version"/></th>
          <td>
            <xsl:choose>
              <!-- The run writes "Error" when the host gave no version. -->
              <xsl:when test="normalize-space($version) = 'Error'">
                <xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="''"/></xsl:call-template>
              </xsl:when>
              <xsl:otherwise>
                <xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="$version"/></xsl:call-template>
              </xsl:otherwise>
            </xsl:choose>
          </td>
          <th><xsl:value-of select="$label-verdict"/></th>
          <td class="{$class}"><xsl:value-of select="$word"/></td>
        </tr>
      </table>
      <p class="verdict {$class}">
        <span class="verdict-word"><xsl:value-of select="$word"/></span>
        <xsl:if test="normalize-space($verdict-detail) != ''">
          <span class="verdict-detail"><xsl:value-of select="$verdict-detail"/></span>
        </xsl:if>
      </p>
    </div>
  </xsl:template>

  <!-- ============================================================= summary -->
  <!-- rows: the summary-row calls, as a tree fragment. -->
  <xsl:template name="summary-table">
    <xsl:param name="rows"/>
    <xsl:param name="heading" select="lbl:text('IDS_REPORT_SUMMARY')"/>
    <h2 class="summary"><xsl:value-of select="$heading"/></h2>
    <table class="summary">
      <tr>
        <th><xsl:value-of select="lbl:text('IDS_REPORT_FIGURE')"/></th>
        <th><xsl:value-of select="lbl:text('IDS_REPORT_VALUE')"/></th>
        <th><xsl:value-of select="lbl:text('IDS_REPORT_LIMIT')"/></th>
        <th><xsl:value-of select="lbl:text('IDS_REPORT_CHECK')"/></th>
      </tr>
      <xsl:copy-of select="$rows"/>
    </table>
  </xsl:template>

  <!-- One figure against its limit: limit-kind 'max' (value at most the
       limit), 'min' (at least) or '' (shown without a limit). `passed`
       ('true'/'false') overrides the comparison when the run decided it. -->
  <xsl:template name="summary-row">
    <xsl:param name="label"/>
    <xsl:param name="value"/>
    <xsl:param name="unit" select="''"/>
    <xsl:param name="pattern" select="'0.000'"/>
    <xsl:param name="scale" select="1"/>
    <xsl:param name="limit" select="''"/>
    <xsl:param name="limit-kind" select="''"/>
    <xsl:param name="passed" select="''"/>
    <xsl:param name="reason" select="''"/>
    <xsl:variable name="has-value"><xsl:call-template name="is-number"><xsl:with-param name="value" select="$value"/></xsl:call-template></xsl:variable>
    <xsl:variable name="has-limit"><xsl:call-template name="is-number"><xsl:with-param name="value" select="$limit"/></xsl:call-template></xsl:variable>
    <xsl:variable name="v" select="number(normalize-space($value)) * $scale"/>
    <xsl:variable name="l" select="number(normalize-space($limit)) * $scale"/>
    <xsl:variable name="state">
      <xsl:choose>
        <xsl:when test="$has-value != '1'">missing</xsl:when>
        <xsl:when test="$passed = 'true'">within</xsl:when>
        <xsl:when test="$passed = 'false'">beyond</xsl:when>
        <xsl:when test="$has-limit != '1' or $limit-kind = ''">none</xsl:when>
        <xsl:when test="$limit-kind = 'max' and $v &lt;= $l">within</xsl:when>
        <xsl:when test="$limit-kind = 'min' and $v &gt;= $l">within</xsl:when>
        <xsl:otherwise>beyond</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <tr class="row-{$state}">
      <td class="key"><xsl:value-of select="$label"/></td>
      <td class="value">
        <xsl:call-template name="number">
          <xsl:with-param name="value" select="$value"/><xsl:with-param name="unit" select="$unit"/>
          <xsl:with-param name="pattern" select="$pattern"/><xsl:with-param name="scale" select="$scale"/>
          <xsl:with-param name="reason" select="$reason"/>
        </xsl:call-template>
      </td>
      <td class="limit">
        <xsl:choose>
          <xsl:when test="$has-limit = '1' and $limit-kind != ''">
            <xsl:choose>
              <xsl:when test="$limit-kind = 'min'"><xsl:value-of select="lbl:text('IDS_REPORT_AT_LEAST')"/></xsl:when>
              <xsl:otherwise><xsl:value-of select="lbl:text('IDS_REPORT_AT_MOST')"/></xsl:otherwise>
            </xsl:choose>
            <xsl:text> </xsl:text>
            <xsl:call-template name="number">
              <xsl:with-param name="value" select="$limit"/><xsl:with-param name="unit" select="$unit"/>
              <xsl:with-param name="pattern" select="$pattern"/><xsl:with-param name="scale" select="$scale"/>
            </xsl:call-template>
          </xsl:when>
          <xsl:otherwise><xsl:value-of select="lbl:text('IDS_REPORT_NO_LIMIT')"/></xsl:otherwise>
        </xsl:choose>
      </td>
      <td class="check check-{$state}">
        <xsl:choose>
          <xsl:when test="$state = 'within'"><xsl:value-of select="lbl:text('IDS_REPORT_WITHIN')"/></xsl:when>
          <xsl:when test="$state = 'beyond'"><xsl:value-of select="lbl:text('IDS_REPORT_BEYOND')"/></xsl:when>
          <xsl:when test="$state = 'missing'"><xsl:value-of select="lbl:text('IDS_REPORT_NOT_RECORDED')"/></xsl:when>
          <xsl:otherwise><xsl:text>&#8212;</xsl:text></xsl:otherwise>
        </xsl:choose>
      </td>
    </tr>
  </xsl:template>

  <!-- The name of a file path without its folders and its extension. -->
  <xsl:template name="file-stem">
    <xsl:param name="path"/>
    <xsl:variable name="p" select="translate($path, '\', '/')"/>
    <xsl:choose>
      <xsl:when test="contains($p, '/')">
        <xsl:call-template name="file-stem"><xsl:with-param name="path" select="substring-after($p, '/')"/></xsl:call-template>
      </xsl:when>
      <xsl:when test="contains($p, '.')"><xsl:value-of select="substring-before($p, '.')"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$p"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- ============================================================ pictures -->
  <!-- key: the picture's name in the report's "ReportPictures". -->
  <xsl:template name="picture">
    <xsl:param name="key"/>
    <xsl:param name="caption"/>
    <xsl:param name="reason" select="''"/>
    <xsl:param name="width" select="'100%'"/>
    <xsl:variable name="file" select="normalize-space(/Container/Container[@name='ReportPictures']/Value[@name=$key])"/>
    <xsl:choose>
      <xsl:when test="$file != ''">
        <div class="picture">
          <img src="{$file}" style="width: {$width}"/>
          <p class="caption"><xsl:value-of select="$caption"/></p>
        </div>
      </xsl:when>
      <xsl:otherwise>
        <p class="picture-missing"><xsl:value-of select="lbl:text('IDS_REPORT_NO_PICTURE')"/>
          <xsl:text>: </xsl:text><xsl:value-of select="$caption"/>
          <xsl:text> &#8212; </xsl:text>
          <xsl:call-template name="missing"><xsl:with-param name="reason" select="$reason"/></xsl:call-template>
        </p>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- ======================================================= long vectors -->
  <!-- The list as words: brackets, commas and semicolons become blanks. -->
  <xsl:template name="vector-words">
    <xsl:param name="values"/>
    <xsl:value-of select="normalize-space(translate($values, '[](){},;', '          '))"/>
  </xsl:template>

  <xsl:template name="vector-count">
    <xsl:param name="words"/>
    <xsl:choose>
      <xsl:when test="$words = ''">0</xsl:when>
      <xsl:otherwise><xsl:value-of select="string-length($words) - string-length(translate($words, ' ', '')) + 1"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- stat: 'sum', 'min' or 'max' of the words (recursively, one word a step). -->
  <xsl:template name="vector-stat">
    <xsl:param name="words"/>
    <xsl:param name="stat"/>
    <xsl:param name="acc" select="''"/>
    <xsl:choose>
      <xsl:when test="$words = ''"><xsl:value-of select="$acc"/></xsl:when>
      <xsl:otherwise>
        <xsl:variable name="first">
          <xsl:choose>
            <xsl:when test="contains($words, ' ')"><xsl:value-of select="substring-before($words, ' ')"/></xsl:when>
            <xsl:otherwise><xsl:value-of select="$words"/></xsl:otherwise>
          </xsl:choose>
        </xsl:variable>
        <xsl:variable name="x" select="number($first)"/>
        <xsl:variable name="next">
          <xsl:choose>
            <xsl:when test="$acc = ''"><xsl:value-of select="$x"/></xsl:when>
            <xsl:when test="$stat = 'sum'"><xsl:value-of select="number($acc) + $x"/></xsl:when>
            <xsl:when test="$stat = 'min' and $x &lt; number($acc)"><xsl:value-of select="$x"/></xsl:when>
            <xsl:when test="$stat = 'max' and $x &gt; number($acc)"><xsl:value-of select="$x"/></xsl:when>
            <xsl:otherwise><xsl:value-of select="$acc"/></xsl:otherwise>
          </xsl:choose>
        </xsl:variable>
        <xsl:call-template name="vector-stat">
          <xsl:with-param name="words" select="substring-after($words, ' ')"/>
          <xsl:with-param name="stat" select="$stat"/>
          <xsl:with-param name="acc" select="$next"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="vector-rows">
    <xsl:param name="words"/>
    <xsl:param name="columns"/>
    <xsl:param name="index" select="0"/>
    <xsl:param name="pattern"/>
    <xsl:if test="$words != ''">
      <tr>
        <th class="index"><xsl:value-of select="$index"/></th>
        <xsl:call-template name="vector-cells">
          <xsl:with-param name="words" select="$words"/>
          <xsl:with-param name="left" select="$columns"/>
          <xsl:with-param name="pattern" select="$pattern"/>
        </xsl:call-template>
      </tr>
      <xsl:variable name="rest">
        <xsl:call-template name="vector-drop">
          <xsl:with-param name="words" select="$words"/>
          <xsl:with-param name="n" select="$columns"/>
        </xsl:call-template>
      </xsl:variable>
      <xsl:call-template name="vector-rows">
        <xsl:with-param name="words" select="string($rest)"/>
        <xsl:with-param name="columns" select="$columns"/>
        <xsl:with-param name="index" select="$index + $columns"/>
        <xsl:with-param name="pattern" select="$pattern"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <xsl:template name="vector-cells">
    <xsl:param name="words"/>
    <xsl:param name="left"/>
    <xsl:param name="pattern"/>
    <xsl:if test="$left &gt; 0">
      <xsl:variable name="first">
        <xsl:choose>
          <xsl:when test="contains($words, ' ')"><xsl:value-of select="substring-before($words, ' ')"/></xsl:when>
          <xsl:otherwise><xsl:value-of select="$words"/></xsl:otherwise>
        </xsl:choose>
      </xsl:variable>
      <td class="number">
        <xsl:if test="$first != ''">
          <xsl:call-template name="number">
            <xsl:with-param name="value" select="$first"/><xsl:with-param name="pattern" select="$pattern"/>
          </xsl:call-template>
        </xsl:if>
      </td>
      <xsl:call-template name="vector-cells">
        <xsl:with-param name="words" select="substring-after($words, ' ')"/>
        <xsl:with-param name="left" select="$left - 1"/>
        <xsl:with-param name="pattern" select="$pattern"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <xsl:template name="vector-drop">
    <xsl:param name="words"/>
    <xsl:param name="n"/>
    <xsl:choose>
      <xsl:when test="$n &lt;= 0 or $words = ''"><xsl:value-of select="$words"/></xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="vector-drop">
          <xsl:with-param name="words" select="substring-after($words, ' ')"/>
          <xsl:with-param name="n" select="$n - 1"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A list of numbers: its count, minimum, mean and maximum, then the
       numbers `columns` to a row (each row headed by its first index). -->
  <xsl:template name="vector-table">
    <xsl:param name="values"/>
    <xsl:param name="caption" select="''"/>
    <xsl:param name="unit" select="''"/>
    <xsl:param name="pattern" select="'0.000'"/>
    <xsl:param name="columns" select="10"/>
    <xsl:param name="show-values" select="true()"/>
    <xsl:variable name="words"><xsl:call-template name="vector-words"><xsl:with-param name="values" select="$values"/></xsl:call-template></xsl:variable>
    <xsl:variable name="count"><xsl:call-template name="vector-count"><xsl:with-param name="words" select="string($words)"/></xsl:call-template></xsl:variable>
    <div class="vector">
      <xsl:if test="$caption != ''"><p class="caption"><xsl:value-of select="$caption"/></p></xsl:if>
      <xsl:choose>
        <xsl:when test="$count = 0"><xsl:call-template name="missing"/></xsl:when>
        <xsl:otherwise>
          <xsl:variable name="sum"><xsl:call-template name="vector-stat"><xsl:with-param name="words" select="string($words)"/><xsl:with-param name="stat" select="'sum'"/></xsl:call-template></xsl:variable>
          <xsl:variable name="min"><xsl:call-template name="vector-stat"><xsl:with-param name="words" select="string($words)"/><xsl:with-param name="stat" select="'min'"/></xsl:call-template></xsl:variable>
          <xsl:variable name="max"><xsl:call-template name="vector-stat"><xsl:with-param name="words" select="string($words)"/><xsl:with-param name="stat" select="'max'"/></xsl:call-template></xsl:variable>
          <table class="vector-stats">
            <tr>
              <th><xsl:value-of select="lbl:text('IDS_REPORT_COUNT')"/></th>
              <th><xsl:value-of select="lbl:text('IDS_REPORT_MIN')"/></th>
              <th><xsl:value-of select="lbl:text('IDS_REPORT_MEAN')"/></th>
              <th><xsl:value-of select="lbl:text('IDS_REPORT_MAX')"/></th>
            </tr>
            <tr>
              <td class="number"><xsl:value-of select="$count"/></td>
              <td class="number"><xsl:call-template name="number"><xsl:with-param name="value" select="$min"/><xsl:with-param name="unit" select="$unit"/><xsl:with-param name="pattern" select="$pattern"/></xsl:call-template></td>
              <td class="number"><xsl:call-template name="number"><xsl:with-param name="value" select="number($sum) div number($count)"/><xsl:with-param name="unit" select="$unit"/><xsl:with-param name="pattern" select="$pattern"/></xsl:call-template></td>
              <td class="number"><xsl:call-template name="number"><xsl:with-param name="value" select="$max"/><xsl:with-param name="unit" select="$unit"/><xsl:with-param name="pattern" select="$pattern"/></xsl:call-template></td>
            </tr>
          </table>
          <xsl:if test="$show-values">
            <table class="vector-values">
              <xsl:call-template name="vector-rows">
                <xsl:with-param name="words" select="string($words)"/>
                <xsl:with-param name="columns" select="$columns"/>
                <xsl:with-param name="pattern" select="$pattern"/>
              </xsl:call-template>
            </table>
          </xsl:if>
        </xsl:otherwise>
      </xsl:choose>
    </div>
  </xsl:template>

  <!-- ==================================================== incomplete data -->
  <!-- items: missing-item calls, as a tree fragment; nothing when empty. -->
  <xsl:template name="missing-note">
    <xsl:param name="items"/>
    <xsl:param name="note" select="lbl:text('IDS_REPORT_INCOMPLETE_NOTE')"/>
    <xsl:if test="normalize-space(string($items)) != ''">
      <div class="missing-note">
        <h2><xsl:value-of select="lbl:text('IDS_REPORT_MISSING')"/></h2>
        <p><xsl:value-of select="$note"/></p>
        <ul><xsl:copy-of select="$items"/></ul>
      </div>
    </xsl:if>
  </xsl:template>

  <xsl:template name="missing-item">
    <xsl:param name="label"/>
    <xsl:param name="reason" select="''"/>
    <li><xsl:value-of select="$label"/>
      <xsl:if test="normalize-space($reason) != ''"><xsl:text> &#8212; </xsl:text><xsl:value-of select="$reason"/></xsl:if>
    </li>
  </xsl:template>

  <!-- ===================================================== detail values -->
  <!-- The values of the context container: numbers at `pattern`, long lists
       (more than `long` words) as a vector table, empty values marked. -->
  <xsl:template name="values-table">
    <xsl:param name="pattern" select="'0.000'"/>
    <xsl:param name="long" select="12"/>
    <xsl:if test="Value">
      <table class="values">
        <xsl:for-each select="Value[not(starts-with(@name, 'IDS_'))]">
          <!-- Lists of the host's counted kinds start with their length. -->
          <xsl:variable name="list">
            <xsl:choose>
              <xsl:when test="@type = 'code 26' or @type = 'code 33'"><xsl:value-of select="substring-after(normalize-space(.), ' ')"/></xsl:when>
              <xsl:otherwise><xsl:value-of select="."/></xsl:otherwise>
            </xsl:choose>
          </xsl:variable>
          <xsl:variable name="words"><xsl:call-template name="vector-words"><xsl:with-param name="values" select="string($list)"/></xsl:call-template></xsl:variable>
          <xsl:variable name="count"><xsl:call-template name="vector-count"><xsl:with-param name="words" select="string($words)"/></xsl:call-template></xsl:variable>
          <tr>
            <td class="key"><xsl:value-of select="@name"/></td>
            <td>
              <xsl:choose>
                <xsl:when test="@type = 'double'">
                  <xsl:call-template name="number"><xsl:with-param name="value" select="."/><xsl:with-param name="pattern" select="$pattern"/></xsl:call-template>
                </xsl:when>
                <xsl:when test="@type = 'int' or @type = 'unsigned int' or @type = 'int64' or @type = 'uint64'">
                  <xsl:call-template name="number"><xsl:with-param name="value" select="."/><xsl:with-param name="pattern" select="'0'"/></xsl:call-template>
                </xsl:when>
                <xsl:when test="$count &gt; $long and number(substring-before(concat($words, ' '), ' ')) = number(substring-before(concat($words, ' '), ' '))">
                  <xsl:call-template name="vector-table"><xsl:with-param name="values" select="string($list)"/><xsl:with-param name="pattern" select="$pattern"/></xsl:call-template>
                </xsl:when>
                <xsl:when test="@type = 'code 26' or @type = 'code 33'">
                  <xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="string($list)"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_RECORDED')"/></xsl:call-template>
                </xsl:when>
                <xsl:otherwise><xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="."/></xsl:call-template></xsl:otherwise>
              </xsl:choose>
            </td>
          </tr>
        </xsl:for-each>
      </table>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
