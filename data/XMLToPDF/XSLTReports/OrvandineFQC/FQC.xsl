<?xml version="1.0" encoding="UTF-8"?>
<!-- The final quality-check report: a title block with the verdict, the
     figures that decide it against their limits, then the detail (marker
     distances with their plot, markers, walls with their maps, frame-wise
     distances summarised and plotted, the plug-in's settings). Reads the
     report XML of src/Base/ReportXml.h; every section says why it is
     empty when the run did not get that far. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:lbl="urn:kyr:report-labels" exclude-result-prefixes="lbl">
  <xsl:import href="QualityCheck.xsl"/>
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-public="-//W3C//DTD HTML 4.01//EN" doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>

  <xsl:template match="/">
    <html>
      <xsl:call-template name="report-head">
        <xsl:with-param name="title" select="lbl:text('IDS_FQC_TITLE')"/>
        <xsl:with-param name="kind-css" select="'htmlfiles/FQC.css'"/>
      </xsl:call-template>
      <body>
        <xsl:apply-templates select="Container"/>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="/Container">
    <xsl:call-template name="qc-title-block">
      <xsl:with-param name="title" select="lbl:text('IDS_FQC_TITLE')"/>
    </xsl:call-template>
    <xsl:call-template name="qc-summary"/>
    <xsl:call-template name="qc-missing"/>
    <xsl:if test="Container[@name='MarkerDistances']/Container">
      <xsl:call-template name="picture">
        <xsl:with-param name="key" select="'MarkerDistances'"/>
        <xsl:with-param name="caption" select="lbl:text('IDS_FQC_DISTANCE_PLOT')"/>
      </xsl:call-template>
    </xsl:if>
    <xsl:call-template name="distance-section"/>
    <xsl:call-template name="marker-section"/>
    <xsl:call-template name="wall-section"/>
    <xsl:call-template name="frame-wise-section"/>
    <xsl:call-template name="files-section"/>
    <xsl:call-template name="options-section"/>
  </xsl:template>

  <!-- What the run did not measure, with the run's own reason. -->
  <xsl:template name="qc-missing">
    <xsl:variable name="r" select="/Container"/>
    <xsl:variable name="reason" select="$r/Value[@name='Error']"/>
    <xsl:call-template name="missing-note">
      <xsl:with-param name="items">
        <xsl:if test="not($r/Container[@name='MarkerDistances'])">
          <xsl:call-template name="missing-item"><xsl:with-param name="label" select="lbl:text('IDS_FQC_DISTANCES')"/><xsl:with-param name="reason" select="$reason"/></xsl:call-template>
        </xsl:if>
        <xsl:if test="not($r/Container[@name='Markers'])">
          <xsl:call-template name="missing-item"><xsl:with-param name="label" select="lbl:text('IDS_FQC_MARKERS')"/><xsl:with-param name="reason" select="$reason"/></xsl:call-template>
        </xsl:if>
        <xsl:if test="not($r/Container[starts-with(@name, 'Plane')])">
          <xsl:call-template name="missing-item"><xsl:with-param name="label" select="lbl:text('IDS_FQC_NO_WALL')"/><xsl:with-param name="reason" select="$reason"/></xsl:call-template>
        </xsl:if>
        <xsl:if test="not($r/Value[@name='Frames'])">
          <xsl:call-template name="missing-item"><xsl:with-param name="label" select="lbl:text('IDS_FQC_FRAMES')"/><xsl:with-param name="reason" select="$reason"/></xsl:call-template>
        </xsl:if>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>

  <xsl:template name="distance-section">
    <xsl:variable name="pairs" select="/Container/Container[@name='MarkerDistances']/Container"/>
    <h2 class="break"><xsl:value-of select="lbl:text('IDS_FQC_DISTANCES')"/></h2>
    <xsl:choose>
      <xsl:when test="not(/Container/Container[@name='MarkerDistances'])">
        <p class="note"><xsl:value-of select="lbl:text('IDS_FQC_NOT_CHECKED')"/></p>
      </xsl:when>
      <xsl:when test="not($pairs)"><p class="note"><xsl:value-of select="lbl:text('IDS_FQC_NO_PAIR')"/></p></xsl:when>
      <xsl:otherwise>
        <table class="grid">
          <tr><th><xsl:value-of select="lbl:text('IDS_FQC_FROM')"/></th><th><xsl:value-of select="lbl:text('IDS_FQC_TO')"/></th><th><xsl:value-of select="lbl:text('IDS_FQC_NOMINAL')"/></th><th><xsl:value-of select="lbl:text('IDS_FQC_MEASURED')"/></th><th><xsl:value-of select="lbl:text('IDS_FQC_ERROR')"/></th><th><xsl:value-of select="lbl:text('IDS_REPORT_LIMIT')"/></th>
              <th><xsl:value-of select="lbl:text('IDS_FQC_MEASUREMENTS')"/></th><th><xsl:value-of select="lbl:text('IDS_REPORT_VERDICT')"/></th></tr>
          <xsl:for-each select="$pairs">
            <xsl:variable name="measured" select="Value[@name='Measurement-m']"/>
            <tr>
              <td><xsl:value-of select="Value[@name='From']"/></td>
              <td><xsl:value-of select="Value[@name='To']"/></td>
              <td class="num"><xsl:call-template name="qc-mm"><xsl:with-param name="scale" select="1000"/><xsl:with-param name="v" select="Value[@name='NominalValue-m']"/></xsl:call-template></td>
              <td class="num">
                <xsl:choose>
                  <xsl:when test="number($measured) &lt; 0"><xsl:value-of select="lbl:text('IDS_FQC_NOT_MEASURED')"/></xsl:when>
                  <xsl:otherwise><xsl:call-template name="qc-mm"><xsl:with-param name="scale" select="1000"/><xsl:with-param name="v" select="$measured"/></xsl:call-template></xsl:otherwise>
                </xsl:choose>
              </td>
              <td class="num">
                <xsl:choose>
                  <xsl:when test="number($measured) &lt; 0"><xsl:value-of select="lbl:text('IDS_FQC_MARKER_MISSING')"/></xsl:when>
                  <xsl:otherwise><xsl:call-template name="qc-mm"><xsl:with-param name="v" select="Value[@name='Error-mm']"/></xsl:call-template></xsl:otherwise>
                </xsl:choose>
              </td>
              <td class="num"><xsl:call-template name="qc-mm"><xsl:with-param name="v" select="/Container/Container[@name='Tolerances']/Value[@name='MaxDistError-mm']"/></xsl:call-template></td>
              <td class="num"><xsl:value-of select="Value[@name='FromMeasurementsCount']"/> / <xsl:value-of select="Value[@name='ToMeasurementsCount']"/></td>
              <td><xsl:call-template name="qc-result"><xsl:with-param name="v" select="Value[@name='Success']"/></xsl:call-template></td>
            </tr>
          </xsl:for-each>
        </table>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="marker-section">
    <xsl:variable name="markers" select="/Container/Container[@name='Markers']/Container"/>
    <h2><xsl:value-of select="lbl:text('IDS_FQC_MARKERS')"/></h2>
    <xsl:choose>
      <xsl:when test="not(/Container/Container[@name='Markers'])">
        <p class="note"><xsl:value-of select="lbl:text('IDS_FQC_NOT_CHECKED')"/></p>
      </xsl:when>
      <xsl:when test="not($markers)"><p class="note"><xsl:value-of select="lbl:text('IDS_FQC_NO_MARKER')"/></p></xsl:when>
      <xsl:otherwise>
        <table class="grid compact">
          <tr><th><xsl:value-of select="lbl:text('IDS_FQC_MARKER')"/></th><th><xsl:value-of select="lbl:text('IDS_FQC_POSITION')"/> X</th><th>Y</th><th>Z</th><th><xsl:value-of select="lbl:text('IDS_FQC_ACCURACY')"/></th>
              <th><xsl:value-of select="lbl:text('IDS_FQC_ERROR')"/> X</th><th>Y</th><th>Z</th><th><xsl:value-of select="lbl:text('IDS_REPORT_LIMIT')"/></th><th><xsl:value-of select="lbl:text('IDS_FQC_MEASUREMENTS')"/></th><th><xsl:value-of select="lbl:text('IDS_REPORT_VERDICT')"/></th></tr>
          <xsl:for-each select="$markers">
            <tr>
              <td><xsl:value-of select="Value[@name='MarkerName']"/></td>
              <td class="num"><xsl:call-template name="qc-m"><xsl:with-param name="v" select="Value[@name='PositionX-m']"/></xsl:call-template></td>
              <td class="num"><xsl:call-template name="qc-m"><xsl:with-param name="v" select="Value[@name='PositionY-m']"/></xsl:call-template></td>
              <td class="num"><xsl:call-template name="qc-m"><xsl:with-param name="v" select="Value[@name='PositionZ-m']"/></xsl:call-template></td>
              <td class="num"><xsl:call-template name="qc-mm"><xsl:with-param name="v" select="Value[@name='Accuracy-mm']"/></xsl:call-template></td>
              <td class="num"><xsl:call-template name="qc-mm"><xsl:with-param name="v" select="Value[@name='ErrorX-mm']"/></xsl:call-template></td>
              <td class="num"><xsl:call-template name="qc-mm"><xsl:with-param name="v" select="Value[@name='ErrorY-mm']"/></xsl:call-template></td>
              <td class="num"><xsl:call-template name="qc-mm"><xsl:with-param name="v" select="Value[@name='ErrorZ-mm']"/></xsl:call-template></td>
              <td class="num"><xsl:call-template name="qc-mm"><xsl:with-param name="v" select="Value[@name='MaxAccuracy-mm']"/></xsl:call-template></td>
              <td class="num"><xsl:value-of select="Value[@name='MeasurementsCount']"/></td>
              <td><xsl:call-template name="qc-result"><xsl:with-param name="v" select="Value[@name='Success']"/></xsl:call-template></td>
            </tr>
          </xsl:for-each>
        </table>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="wall-section">
    <xsl:variable name="planes" select="/Container/Container[starts-with(@name, 'Plane')]"/>
    <h2 class="break"><xsl:value-of select="lbl:text('IDS_FQC_WALLS')"/></h2>
    <xsl:choose>
      <xsl:when test="not($planes)">
        <p class="note"><xsl:value-of select="lbl:text('IDS_FQC_NO_WALL')"/>:
          <xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="/Container/Value[@name='Error']"/></xsl:call-template></p>
      </xsl:when>
      <xsl:otherwise>
        <table class="grid">
          <tr><th><xsl:value-of select="lbl:text('IDS_FQC_WALL')"/></th><th><xsl:value-of select="lbl:text('IDS_FQC_PLANE_RMS')"/></th><th><xsl:value-of select="lbl:text('IDS_REPORT_AT_MOST')"/></th><th><xsl:value-of select="lbl:text('IDS_FQC_PLANE_POINTS')"/></th><th><xsl:value-of select="lbl:text('IDS_REPORT_AT_LEAST')"/></th><th><xsl:value-of select="lbl:text('IDS_REPORT_VERDICT')"/></th></tr>
          <xsl:for-each select="$planes">
            <tr>
              <td><xsl:value-of select="Value[@name='PlaneName']"/></td>
              <td class="num"><xsl:call-template name="qc-mm"><xsl:with-param name="v" select="Value[@name='PlaneRMS-mm']"/></xsl:call-template></td>
              <td class="num"><xsl:call-template name="qc-mm"><xsl:with-param name="v" select="Value[@name='PlaneRMSMax-mm']"/></xsl:call-template></td>
              <td class="num"><xsl:call-template name="qc-count"><xsl:with-param name="v" select="Value[@name='PointsCount']"/></xsl:call-template></td>
              <td class="num"><xsl:call-template name="qc-count"><xsl:with-param name="v" select="Value[@name='PointsCountMin']"/></xsl:call-template></td>
              <td><xsl:call-template name="qc-result"><xsl:with-param name="v" select="Value[@name='Success']"/></xsl:call-template></td>
            </tr>
          </xsl:for-each>
        </table>
        <p class="caption"><xsl:value-of select="lbl:text('IDS_FQC_WALL_MAP')"/></p>
        <div class="maps">
          <xsl:for-each select="$planes">
            <xsl:call-template name="picture">
              <xsl:with-param name="key" select="@name"/>
              <xsl:with-param name="caption" select="Value[@name='PlaneName']"/>
              <xsl:with-param name="width" select="'100%'"/>
            </xsl:call-template>
          </xsl:for-each>
        </div>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The distances frame by frame: one row per pair (count, mean, spread,
       worst) and the plot; the single frames are in the report XML. -->
  <xsl:template name="frame-wise-section">
    <xsl:variable name="pairs" select="/Container/Container[@name='MarkerDistancesFrameWise']/Container"/>
    <h2 class="break"><xsl:value-of select="lbl:text('IDS_FQC_FRAME_WISE')"/></h2>
    <xsl:choose>
      <xsl:when test="not(/Container/Container[@name='MarkerDistancesFrameWise'])">
        <p class="note"><xsl:value-of select="lbl:text('IDS_FQC_NOT_CHECKED')"/></p>
      </xsl:when>
      <xsl:when test="not($pairs)"><p class="note"><xsl:value-of select="lbl:text('IDS_FQC_NO_PAIR')"/></p></xsl:when>
      <xsl:otherwise>
        <table class="grid">
          <tr><th><xsl:value-of select="lbl:text('IDS_FQC_PAIR')"/></th><th><xsl:value-of select="lbl:text('IDS_FQC_FRAME_COUNT')"/></th><th><xsl:value-of select="lbl:text('IDS_REPORT_MEAN')"/></th><th><xsl:value-of select="lbl:text('IDS_FQC_STDDEV')"/></th><th><xsl:value-of select="lbl:text('IDS_FQC_LARGEST')"/></th></tr>
          <xsl:for-each select="$pairs">
            <xsl:variable name="frames" select="Container"/>
            <xsl:variable name="n" select="count($frames)"/>
            <tr>
              <td>
                <xsl:choose>
                  <xsl:when test="$frames">
                    <xsl:value-of select="$frames[1]/Value[@name='From']"/> - <xsl:value-of select="$frames[1]/Value[@name='To']"/>
                  </xsl:when>
                  <xsl:otherwise>
                    <xsl:variable name="i" select="position()"/>
                    <xsl:variable name="pair" select="/Container/Container[@name='MarkerDistances']/Container[$i]"/>
                    <xsl:value-of select="$pair/Value[@name='From']"/> - <xsl:value-of select="$pair/Value[@name='To']"/>
                  </xsl:otherwise>
                </xsl:choose>
              </td>
              <td class="num"><xsl:value-of select="$n"/></td>
              <xsl:choose>
                <xsl:when test="$n = 0">
                  <td class="num" colspan="3"><xsl:value-of select="lbl:text('IDS_FQC_NO_FRAME')"/></td>
                </xsl:when>
                <xsl:otherwise>
                  <xsl:variable name="values" select="$frames/Value[@name='DistanceErrors-mm']"/>
                  <xsl:variable name="mean" select="sum($values) div $n"/>
                  <td class="num"><xsl:call-template name="qc-mm"><xsl:with-param name="v" select="$mean"/></xsl:call-template></td>
                  <td class="num">
                    <xsl:call-template name="sqrt-mm">
                      <xsl:with-param name="values" select="$values"/>
                      <xsl:with-param name="mean" select="$mean"/>
                    </xsl:call-template>
                  </td>
                  <td class="num">
                    <xsl:for-each select="$values">
                      <xsl:sort select="(number(.) &gt;= 0) * number(.) - (number(.) &lt; 0) * number(.)" data-type="number" order="descending"/>
                      <xsl:if test="position() = 1">
                        <xsl:call-template name="qc-mm"><xsl:with-param name="v" select="(number(.) &gt;= 0) * number(.) - (number(.) &lt; 0) * number(.)"/></xsl:call-template>
                      </xsl:if>
                    </xsl:for-each>
                  </td>
                </xsl:otherwise>
              </xsl:choose>
            </tr>
          </xsl:for-each>
        </table>
        <xsl:call-template name="picture">
          <xsl:with-param name="key" select="'MarkerDistancesFrameWise'"/>
          <xsl:with-param name="caption" select="lbl:text('IDS_FQC_FRAME_PLOT')"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Standard deviation of the values about their mean, in mm: the root by
       Newton's steps (XPath 1.0 has none). -->
  <xsl:template name="sqrt-mm">
    <xsl:param name="values"/>
    <xsl:param name="mean"/>
    <xsl:variable name="sum">
      <xsl:call-template name="sum-squares">
        <xsl:with-param name="values" select="$values"/>
        <xsl:with-param name="mean" select="$mean"/>
      </xsl:call-template>
    </xsl:variable>
    <xsl:variable name="variance" select="number($sum) div count($values)"/>
    <xsl:call-template name="qc-mm">
      <xsl:with-param name="v">
        <xsl:call-template name="root"><xsl:with-param name="x" select="$variance"/></xsl:call-template>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>

  <xsl:template name="sum-squares">
    <xsl:param name="values"/>
    <xsl:param name="mean"/>
    <xsl:param name="i" select="1"/>
    <xsl:param name="acc" select="0"/>
    <xsl:choose>
      <xsl:when test="$i &gt; count($values)"><xsl:value-of select="$acc"/></xsl:when>
      <xsl:otherwise>
        <xsl:variable name="d" select="number($values[$i]) - $mean"/>
        <xsl:call-template name="sum-squares">
          <xsl:with-param name="values" select="$values"/>
          <xsl:with-param name="mean" select="$mean"/>
          <xsl:with-param name="i" select="$i + 1"/>
          <xsl:with-param name="acc" select="$acc + $d * $d"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="root">
    <xsl:param name="x"/>
    <xsl:param name="guess" select="($x + 1) div 2"/>
    <xsl:param name="steps" select="30"/>
    <xsl:choose>
      <xsl:when test="$x &lt;= 0 or $steps = 0"><xsl:value-of select="($x &gt; 0) * $guess"/></xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="root">
          <xsl:with-param name="x" select="$x"/>
          <xsl:with-param name="guess" select="($guess + $x div $guess) div 2"/>
          <xsl:with-param name="steps" select="$steps - 1"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="files-section">
    <xsl:variable name="r" select="/Container"/>
    <h2><xsl:value-of select="lbl:text('IDS_FQC_FILES')"/></h2>
    <table class="fields">
      <tr><th><xsl:value-of select="lbl:text('IDS_FQC_RECORDING')"/></th><td><xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="$r/Value[@name='Recording-File']"/></xsl:call-template></td></tr>
      <tr><th><xsl:value-of select="lbl:text('IDS_FQC_RECORDING_DATE')"/></th><td><xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="$r/Value[@name='Recording-Date']"/></xsl:call-template></td></tr>
      <tr><th><xsl:value-of select="lbl:text('IDS_FQC_MARKER_FILE')"/></th><td><xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="$r/Value[@name='Marker-Definition-File']"/></xsl:call-template></td></tr>
    </table>
  </xsl:template>

  <!-- The plug-in's settings of the run, three to a row in small print. -->
  <xsl:template name="options-section">
    <xsl:variable name="options" select="/Container/Container[@name='KyrOptions']/Value"/>
    <h2><xsl:value-of select="lbl:text('IDS_FQC_SETTINGS')"/></h2>
    <xsl:choose>
      <xsl:when test="not($options)"><p class="note"><xsl:call-template name="missing"/></p></xsl:when>
      <xsl:otherwise>
        <table class="grid options">
          <xsl:for-each select="$options[position() mod 3 = 1]">
            <xsl:variable name="i" select="position()"/>
            <tr>
              <xsl:for-each select=". | $options[position() = 3 * $i - 1 or position() = 3 * $i]">
                <td class="key"><xsl:value-of select="@name"/></td>
                <td><xsl:call-template name="setting"><xsl:with-param name="v" select="."/></xsl:call-template></td>
              </xsl:for-each>
            </tr>
          </xsl:for-each>
        </table>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="setting">
    <xsl:param name="v"/>
    <xsl:choose>
      <xsl:when test="string($v) = ''"><span class="note"><xsl:value-of select="lbl:text('IDS_FQC_EMPTY')"/></span></xsl:when>
      <xsl:when test="$v/@type = 'double'"><xsl:call-template name="number"><xsl:with-param name="value" select="$v"/><xsl:with-param name="pattern" select="'0.######'"/></xsl:call-template></xsl:when>
      <xsl:otherwise><xsl:value-of select="$v"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
